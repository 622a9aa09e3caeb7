// Test access to the tray program's controller.
#pragma once

#include <QCoreApplication>
#include <QEvent>

#include "TrayApplication.h"

// The tray program's controller, once its start made it. The program never
// deletes it (it lives until the process ends); a test that started a tray
// application ends it, so the next start of the binary does not overwrite it.
class CTrayApplicationTesting {
public:
    static CMenuController* Controller() { return CTrayApplication::controller(); }
    // Deletes the controller (which shuts it down cleanly) and runs the
    // deletions it leaves to the event loop (view, model).
    static void EndController() {
        CMenuController*& controller = CTrayApplication::controller();
        delete controller;
        controller = nullptr;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
