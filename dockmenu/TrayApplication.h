// The tray program's start: builds the menu model from the layout files the
// machine-wide settings name and hands it to the controller, which connects
// to the board service and shows the tray icon.
#pragma once

#include <QString>

class CMenuController;
class IMenuModel;

class CTrayApplication {
public:
    CTrayApplication() {}
    virtual ~CTrayApplication() {}
    CTrayApplication(const CTrayApplication&) = delete;
    CTrayApplication& operator=(const CTrayApplication&) = delete;

    // Builds the model and creates the controller (which lives until the
    // process ends). False with a text for the user when no layout could be
    // read.
    bool start(QString& error);
    // The custom layout, else the default one, each with the layout
    // translation when one is set. Requires the drivers directory value and
    // one of the two layout values. False with the text for the user.
    bool buildModel(QString& error);

    // Once the event loop has ended: waits until the window messages of the
    // menu's Exit are out, ends the controller's requests to the service, and
    // ends its tool messages (those not sent yet are dropped).
    void finish();
    // After a quit signal: CMenuController::shutdownClean. Nothing before
    // start.
    void shutdownClean();
    // Once the event loop has ended, the program's way out: after a quit
    // signal shutdownClean first (the icon goes at once and the SDK's
    // callbacks stop, as the menu's Exit would have done), then finish.
    void endAfterEventLoop(bool quitSignal);

    // The model buildModel made; it passes to the controller in start.
    IMenuModel* model() const { return m_pModel; }

private:
    friend class CTrayApplicationTesting;
    // The controller start made (null before); a reference, through which
    // the testing friend ends it.
    static CMenuController*& controller();

    IMenuModel* m_pModel = nullptr;
};
