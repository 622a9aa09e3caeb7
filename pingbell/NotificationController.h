// The host window of the notification program: a hidden main window that
// owns the board SDK facades, receives the board events and hands them to
// the notification rules (CNotificationLogic) or the firmware-update check
// (CNotificationFirmware), and owns every live notification bubble.
//
// The program's code runs on the GUI thread. The only SDK callback that
// arrives on another thread (the SDK's incoming-queue thread) is
// OnMessageReceived; it only emits VXSDKProcessDataSignal (one pending at a
// time), whose queued slot then dispatches the waiting events on the GUI
// thread in bounded batches. The engines answer at once while they make
// their first connection (AnswerAtOnceWhileConnecting), so the GUI thread
// never waits for a service's look-up, connect or handshake.
#pragma once

#include <QList>
#include <functional>
#include <QMainWindow>
#include <QString>

#include "GenericBubble.h"
#include "VXSDK3.h"
#include "VXSDKDataSignal.h"
#include "VXSDKEventHandlers.h"
#include "VXSDKInterface.h"

class CNotificationFirmware;
class CNotificationLogic;
class CVXSDKWnd;

// Bubble ids.
enum BUBBLE_ID {
    eBubbleTouchRecognition = 1,
    eBubbleBatteryStatus = 2,
    eBubbleNextClickRightClick = 3,
    eBubbleNextClickMiddleClick = 4,
    eBubbleLowNibWarning = 5,
    eBubbleNewFirmware = 6,
    eBubbleGalvestBatteryStatus = 7,
    eBubbleBoardTouchedWhileMuted = 8,
    eBubbleButtonPressedWhileMuted = 9,
    eBubbleCalibrationWarning = 10,
    eBubbleUvcFilterDriverInstall = 11,
    eBubbleNextClickDoubleClick = 12,
};

// The click callback of every bubble of the program: starts the maker's tool
// that belongs to the bubble (6 the firmware updater, 10 the board-alignment
// tool with the extra value and the board number, 1 the settings tool's touch
// page for the board); other ids start nothing.
void BubbleClickCallback(int bubbleId, int boardNumber, int extraValue);

class CNotificationController : public QMainWindow,
                                public CVXSDK2EventHandler,
                                public CVXSDK2AdvancedEventHandler,
                                public CVXSDK2BoardSettingsEventHandler,
                                public CVXSDK2DiagEventHandler {
    Q_OBJECT
public:
    CNotificationController();
    ~CNotificationController() override;

    // Moves the window far off screen, attaches it to the SDK and hides it.
    // Always true.
    bool start(const QString& text);

    void VXSDKAttachWindow();
    // Nothing calls it; kept with the attach as its counterpart.
    void VXSDKDetachWindow();

    // Resets a bubble record (the detail text is left as it was).
    void InitializeBubbleInfoStruct(BubbleInfoType& info);
    // Board 0: the current board. Four zeros when the SDK call fails.
    void GetBoardDisplayRectangle(int board, int& r1, int& r2, int& r3, int& r4);
    // A battery bubble (ids 2 and 7) placed automatically goes below the
    // bubbles showing, of any board and kind, instead of over or under
    // them, and any other bubble placed automatically keeps clear of the
    // battery bubbles showing: bubbles on one display would otherwise stand
    // on one spot, and a battery warning would lie under a bubble that stays
    // until it is clicked (calibration) or cover it.
    void CreateBubbleWithStruct(const BubbleInfoType& info, int style);
    // While a bubble of the record's id and board shows, the record
    // refreshes it in place (its fade-in is not started again, its time-out
    // is, see CGenericBubble::refreshBubble); otherwise a new bubble is made.
    // For reports that repeat: a new bubble each time would start its
    // fade-in from 0 each time and never become readable. A refreshed
    // bubble that meets one it keeps clear of (a bubble at a given place, or
    // its own new size) moves clear of it, or is raised over it where no
    // place is free: a refreshed battery warning is never left under
    // another bubble.
    void CreateOrRefreshBubble(const BubbleInfoType& info, int style);
    void DeleteBubbleForBoardNumber(int board);
    void DeleteBubbleByBubbleId(int id);
    void DeleteAllBubbles();
    void LoadIcons();
    void SetLanguage();

    void OnLockBoard();
    void OnLockFerrypad();

    // CVXSDK2EventHandler
    void OnVXSDKBoardStatusChange() override;
    bool OnMessageReceived() override;
    // CVXSDK2AdvancedEventHandler
    void OnPenTrayButton(VXSDK_BUTTON_ACTION action, int pointerId) override;
    void OnBoardCapabilities(int board, VXSDK_BOARD_CAPABILITIES capability, int value) override;
    // CVXSDK2BoardSettingsEventHandler
    void OnUpdateBatteryStatus(int board, int status) override;
    void OnUpdateStylusTipStatus(int board, int status) override;
    void OnUpdateLorixStatus(int board, int status) override;
    void OnRightClickBubble(int board, int type) override;
    void OnFerrypadMute(int board, bool flag) override;
    void OnBoardMute(int board, bool flag) override;
    void OnBubbleNotification(int board, _VXSDK_BUBBLE_NOTIFICATION_TYPE type, int x, int y) override;
    void OnGalvestBatteryStatus(int board, int pen, int status) override;
    // CVXSDK2DiagEventHandler
    void OnTavoFwVersions(int board, TAVO_TARGET target, unsigned char part, int high, int low) override;
    void OnGetHardwareParameter(int board, _VXSDK_HARDWARE_PARAMETER parameter, double value) override;

signals:
    void VXSDKProcessDataSignal();

public slots:
    // Dispatches one batch of the queued SDK messages (at most
    // kProcessBatchMessages, or as many as fit in kProcessBatchMillis) and
    // posts the signal again when more remain, so that timers, paints and
    // window-manager pings have their turn between batches.
    void VXSDKProcessDataSlot();

public:
    static constexpr int kProcessBatchMessages = 64;
    static constexpr int kProcessBatchMillis = 10;
    // The program is ending (a quit signal or the end of the event loop):
    // every request from then on, the one the GUI thread may be waiting in,
    // the rest of its chain, the board unlock's reads and the engines' last
    // flush, waits at most this long in all, so that the process ends within
    // 3 s of a quit signal whatever the service does.
    static constexpr unsigned int kShutdownBudgetMillis = 1500;
    // Starts the budget above for every engine of the process, unless a
    // quit signal has (VXSDKShutdownAll); a later call never lengthens it.
    void ShutdownEngines();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class CNotificationControllerTesting;

    // The screen rectangles of the bubbles showing, other than `self`, that a
    // bubble of the id keeps clear of: every one for a battery bubble, the
    // battery bubbles for any other.
    QVector<QRect> KeepClearFor(int bubbleId, const CGenericBubble* self) const;
    // Deletes and removes every bubble for which the condition holds.
    void DeleteBubblesIf(const std::function<bool(const CGenericBubble*)>& condition);
    // Emits VXSDKProcessDataSignal unless one is pending already.
    void PostProcessData();

    CVXSDK2* m_pVXSDK2 = nullptr;
    CVXSDK2Advanced* m_pVXSDK2Advanced = nullptr;
    CVXSDK2BoardSettings* m_pVXSDK2BoardSettings = nullptr;
    CVXSDK2Diag* m_pVXSDK2Diag = nullptr;
    CVXSDKWnd* m_pAttachedWnd = nullptr;
    CVXSDK3BoardSettings* m_pVXSDK3BoardSettings = nullptr;
    CNotificationLogic* m_pLogic = nullptr;
    CNotificationFirmware* m_pFirmware = nullptr;
    VXSDKInterface m_VXSDKInterface;
    CVXSDK3 m_VXSDK3;
    bool m_bAttached = false;
    QList<CGenericBubble*> m_bubbles;
    CVXSDKDataSignal m_DataSignal;
};
