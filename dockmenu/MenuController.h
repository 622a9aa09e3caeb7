// The tray program's controller: owns the menu model and the tray view, runs
// what a menu entry asks for (start a tool, send a tool a window message,
// online help, calibration, exit), and turns the boards' states into the tray
// icon's state, at start and on every board-status event.
//
// Threads: the constructor and every command run on the GUI thread. The
// board-status event arrives on the SDK's delivering thread. Wherever the
// rule runs it reads only the board cache and a per-model cache of the
// legacy-product answer, and hands its result to the GUI thread, where alone
// the view is touched. The blocking requests to the service (which neither
// the delivering thread, the one that delivers the reply, nor the GUI thread
// may wait for) are made on two threads of the controller's own
// (ControllerRequestThreads.cpp, which gives their locks):
// - The board list: a list that is not current (at start, after a
//   reconnection whose own request failed) is asked for there, and the rule
//   runs again when it comes. A request that failed is asked again after a
//   back-off from its start, 1 s doubling up to 4 s for failures in a row
//   that came at once (one that waited out its time-out is asked again at
//   once and starts the count again), or as soon as a legacy question is
//   answered (the connection is alive again). An idle thread looks every
//   2 s whether the list is still current.
// - The legacy question: one question per model at a time, in the order
//   they are asked for. The rule treats the model as not legacy until its
//   answer is known and publishes what it has; an answer runs the rule
//   again on the GUI thread, which corrects the icon. A question without an
//   answer in time is not asked again for 60 s (during which the model
//   counts as not legacy); one that found the service not connected is not
//   cached.
// The window messages to the tools (the post-message commands, which the
// menu's floating-toolbar entries and the restore at start use too) go out
// in the order asked for on the tool-message thread (ToolMessageSender.h).
// Exit ends the program within its budget whatever the tools do: it begins
// the process's shutdown deadline (2.5 s), reads both tools' port entries at
// once, and a thread per tool that served then connects and sends WM_CLOSE
// after what was asked of that tool before, each bounded by the deadline.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "BoardStateRule.h"
#include "MenuInterfaces.h"
#include "MenuModel.h"
#include "ToolMessageSender.h"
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
    // What Exit may take in all, from its choice until the tools' close
    // messages are out or given up; the process's shutdown deadline.
    static constexpr unsigned int EXIT_BUDGET_IN_MILLIS = 2500;

    // Waits until the window messages of Exit are out (at once when Exit
    // did not run). The destructor waits too.
    void waitForClosingTools();
    // Drops the tools' window messages not sent yet and waits for the one
    // in progress (bounded by the shutdown deadline once the program ends).
    // The destructor does it too.
    void endToolMessages();
    // Asks nothing more and posts nothing more; the legacy-question and
    // board-list threads end (each is left to end by itself when its request
    // is still waiting for the answer, so the quit does not wait for it).
    // shutdownClean calls it; harmless when called again. The destructor
    // then waits until the requests in progress, if any, have returned.
    void endRequests();

    // The index of the first item whose command ends with name, name + ".app"
    // or name + "_elf"; -1 and false when none does.
    bool getMenuItemIndexFromCommand(const QString& name, int& index) const;
    bool getInstallPathKeyFromIndex(int index, QString& key) const;
    void executeGlidekitCommand() {}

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
    // Reads the cached boards and publishes the rule's state; a list that is
    // not current is handed to the board-list thread.
    void RunBoardStateRule();
    // The cached answer for the model; false while none is known, and then
    // the model is handed to the question thread unless it is waiting there
    // already or its time-out is younger than 60 s.
    bool IsLegacyProduct(unsigned char model);
    void PublishStatus(CONNECTION_STATUS status);

    // What a thread of the controller's own shares with it. It outlives the
    // controller when the thread is left to end by itself.
    struct SRequestThread {
        std::mutex mutex;
        std::condition_variable changed;
        // A request is in progress: the board source is in use.
        bool bAsking = false;
        // Nothing more is asked, and the controller is not touched any more.
        bool bStopping = false;
    };
    // Ends the thread: at once when idle, left to end by itself when a
    // request is in progress.
    static void EndRequestThread(SRequestThread& shared, std::thread& thread);
    // Waits until no request of the thread is in progress.
    static void WaitForRequest(SRequestThread& shared);

    struct SBoardListRequests : SRequestThread {
        // Back-off of a failed request, from its start: the first, doubling
        // after each failure in a row up to the longest.
        std::chrono::milliseconds firstBackoff{1000};
        std::chrono::milliseconds longestBackoff{4000};
        // How often an idle thread looks whether the list is still current.
        std::chrono::milliseconds checkPeriod{2000};
        // The list is to be asked for, not before notBefore.
        bool bWanted = false;
        std::chrono::steady_clock::time_point notBefore;
        int iFailures = 0;  // failed requests in a row
    };
    // The board-list thread: asks for the list while it is wanted.
    static void RequestBoardLists(std::shared_ptr<SBoardListRequests> requests, IBoardStateSource* boards,
                                  CMenuController* controller);
    // Hands the list to the board-list thread (from any thread).
    void WantBoardList();
    // The connection answered a request: a list still wanted is asked for
    // now rather than after its back-off.
    void BoardListServiceAlive();

    // What the legacy-question thread shares with the controller.
    struct SLegacyQuestions : SRequestThread {
        // How long a question without an answer in time stands.
        static constexpr int kTimeoutCacheSeconds = 60;
        struct SAnswer {
            bool bAnswered = false;  // bLegacy holds the service's answer
            bool bLegacy = false;
            bool bTimedOut = false;  // no answer in time, at timedOutAt
            std::chrono::steady_clock::time_point timedOutAt;
        };

        std::map<unsigned char, SAnswer> answers;
        // The models to ask about, in order, each once; the first is being
        // asked while bAsking holds.
        std::deque<unsigned char> waiting;
        // The clock of the time-out cache (a test seam).
        std::function<std::chrono::steady_clock::time_point()> fnNow = &std::chrono::steady_clock::now;
    };
    // The question thread: asks about the waiting models one at a time.
    static void AskLegacyQuestions(std::shared_ptr<SLegacyQuestions> questions, IBoardStateSource* boards,
                                   CMenuController* controller);

    IMenuModel* m_pModel;
    IMenuView* m_pView = nullptr;
    CVXSDK2 m_sdk;
    CVXSDK2Advanced m_sdkAdvanced;
    CVXSDK2BoardSettings* m_pBoardSettings = nullptr;
    std::unique_ptr<IBoardStateSource> m_pSdkBoards;
    IBoardStateSource* m_pBoards = nullptr;

    // The tools' window messages, in order, off the GUI thread.
    CToolMessageSender m_ToolMessages;
    // Sends Exit's window messages off the GUI thread, then quits.
    std::thread m_ClosingTools;

    std::shared_ptr<SLegacyQuestions> m_pLegacy;
    std::thread m_LegacyWorker;
    std::shared_ptr<SBoardListRequests> m_pBoardList;
    std::thread m_BoardListWorker;
    // One hand-over of the state to the GUI thread pending at a time.
    CVXSDKDataSignal m_PublishSignal;
    std::atomic<CONNECTION_STATUS> m_eStatus{CONNECTION_ERROR};
};
