// The tray program's controller: owns the menu model and the tray view, runs
// what a menu entry asks for (start a tool, send a tool a window message,
// online help, calibration, exit), and turns the boards' states into the tray
// icon's state, at start and on every board-status event.
//
// Threads: the constructor and every command run on the GUI thread. The
// board-status event arrives on the SDK's delivering thread; there the rule
// reads only the board cache and a per-model cache of the legacy-product
// answer, and hands its result to the GUI thread, where alone the view is
// touched. A model not seen before is looked up on the GUI thread (a blocking
// request, which the delivering thread could not make: it is the thread that
// delivers the reply), and the rule runs again there. Failed look-ups are not
// cached.
#pragma once

#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "BoardStateRule.h"
#include "MenuInterfaces.h"
#include "MenuModel.h"
#include "VXSDK2.h"

class CMenuController : public QObject,
                        public IMenuController,
                        public CVXSDK2EventHandler,
                        public CVXSDK2AdvancedEventHandler {
public:
    // Takes the model. boards: where the rule reads the boards (the SDK
    // facades when null; tests give a table).
    explicit CMenuController(IMenuModel* model, IBoardStateSource* boards = nullptr);
    ~CMenuController() override;
    CMenuController(const CMenuController&) = delete;
    CMenuController& operator=(const CMenuController&) = delete;

    IMenuModel* getModel() override;
    bool launchApplication(const QString& installPathKey, const QString& command,
                           const QList<QString>& arguments) const override;
    void executeCustomCommand(const QString& command, const QList<QString>& arguments) override;
    bool isRunning(const QString& name) const override;
    void OnVXSDKBoardStatusChange() override;

    // Stops SDK callbacks, hides the icon and releases the view and the model
    // (deferred: this may run inside a signal of one of the view's entries).
    // Harmless when called again.
    void shutdownClean();
    // Waits until the window messages of Exit are out (at once when Exit
    // did not run). The destructor waits too.
    void waitForClosingTools();

    // The index of the first item whose command ends with name, name + ".app"
    // or name + "_elf"; -1 and false when none does.
    bool getMenuItemIndexFromCommand(const QString& name, int& index) const;
    bool getInstallPathKeyFromIndex(int index, QString& key) const;
    void executeGlidekitCommand() {}

    // The view while the program runs; null after shutdownClean.
    IMenuView* getView() const { return m_pView; }
    // The last state the rule gave.
    CONNECTION_STATUS lastStatus() const { return m_eStatus.load(); }

private:
    class CSdkBoards;

    void executeHelpCommand(const QList<QString>& arguments);
    void executeExitCommand();
    void closeGlidekitApp();
    void executeAlignerCommand();
    void executePostMessageCommand(const QList<QString>& arguments);
    void PostMessageToWindow(const QString& windowClass, const QString& unused, const QString& message);

    bool OnGuiThread() const;
    void RunBoardStateRule();
    // The cached answer; on the GUI thread a look-up for a model not seen,
    // elsewhere a queued look-up (pending set, answer false for now).
    bool IsLegacyProduct(unsigned char model, bool onGuiThread, bool* pending);
    void PublishStatus(CONNECTION_STATUS status);

    IMenuModel* m_pModel;
    IMenuView* m_pView = nullptr;
    CVXSDK2 m_sdk;
    CVXSDK2Advanced m_sdkAdvanced;
    CVXSDK2BoardSettings* m_pBoardSettings = nullptr;
    std::unique_ptr<IBoardStateSource> m_pSdkBoards;
    IBoardStateSource* m_pBoards = nullptr;

    // Sends Exit's window messages off the GUI thread, then quits.
    std::thread m_ClosingTools;

    std::mutex m_LegacyMutex;
    std::map<unsigned char, bool> m_mapLegacy;
    bool m_bRerunQueued = false;
    std::atomic<CONNECTION_STATUS> m_eStatus{CONNECTION_ERROR};
};
