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
// delivers the reply), and the rule runs again there. Until its answer is
// known the rule treats the model as not legacy and publishes what it has.
// A look-up without an answer in time is not repeated for 60 s (during which
// the model counts as not legacy); one that found the service not connected
// is not cached.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "BoardStateRule.h"
#include "MenuInterfaces.h"
#include "MenuModel.h"
#include "VXSDK2.h"
#include "VXSDKDataSignal.h"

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
    friend class CMenuControllerTesting;
    class CSdkBoards;

    void executeHelpCommand(const QList<QString>& arguments);
    void executeExitCommand();
    void closeGlidekitApp();
    void executeAlignerCommand();
    void executePostMessageCommand(const QList<QString>& arguments);
    void PostMessageToWindow(const QString& windowClass, const QString& unused, const QString& message);

    bool OnGuiThread() const;
    void RunBoardStateRule();
    // The cached answer for the model; false while none is known, and then
    // the model is added to `unknown` when it is to be asked (not asked yet,
    // not connected last time, or its time-out is older than 60 s).
    bool IsLegacyProduct(unsigned char model, std::vector<unsigned char>* unknown);
    // Asks the service about each model, on the GUI thread, and caches what
    // is to be kept. True when an answer arrived (the state may change).
    bool LookUpLegacyProducts(const std::vector<unsigned char>& models);
    void PublishStatus(CONNECTION_STATUS status);

    // How long a legacy look-up without an answer in time stands.
    static constexpr int kLegacyTimeoutCacheSeconds = 60;
    struct SLegacyAnswer {
        bool bAnswered = false;  // legacy holds the service's answer
        bool bLegacy = false;
        std::chrono::steady_clock::time_point timedOutAt;  // when not answered
    };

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
    std::map<unsigned char, SLegacyAnswer> m_mapLegacy;
    bool m_bRerunQueued = false;
    // The clock of the time-out cache (a test seam).
    std::function<std::chrono::steady_clock::time_point()> m_fnNow = &std::chrono::steady_clock::now;
    // One hand-over of the state to the GUI thread pending at a time.
    CVXSDKDataSignal m_PublishSignal;
    std::atomic<CONNECTION_STATUS> m_eStatus{CONNECTION_ERROR};
};
