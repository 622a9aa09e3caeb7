// The notification rules: decide which bubble the program shows for which
// board event, keep the list of connected boards and run the four timers of
// the checks that no event drives (touch recognition on a newly connected
// board, the unreachable-service warning, the pencil-nib reminder, the
// firmware-version query). Owns the board-lock controller. Runs on the GUI
// thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "GenericBubble.h"

class CBoardLockController;
class CBoardQueryPass;
class CNotificationController;
class QTimer;
class QWidget;
struct VXSDKInterface;

class CNotificationLogic : public QObject {
    Q_OBJECT
public:
    // Timer periods.
    static const int kTouchRecognitionMs = 3000;
    static const int kBoardConnectedMs = 2000;
    static const int kLowNibMs = 3600000;
    static const int kCheckFirmwareMs = 30000;
    // The board-connected time-out at which a missing service is reported.
    static const int kUnreachableTick = 8;
    // The pencil usage count at which the nib reminder comes.
    static const unsigned int kNibReminderCount = 720;

    CNotificationLogic(CNotificationController* controller, VXSDKInterface* sdk);
    ~CNotificationLogic() override;

    // Event entry points (from the host window).
    void OnVXSDKBoardStatusChange();
    void OnRightClickBubble(int board, int type);
    void OnBubbleNotification(int board, int type, int x, int y);
    void OnUpdateBatteryStatus(int board, int status);
    void OnGalvestBatteryStatus(int board, int pen, int status);
    void OnBoardMute(int board, bool flag);
    void OnFerrypadMute(int board, bool flag);
    void OnGetHardwareParameter(int board, int parameter, double value);
    void OnLockBoard();
    void OnLockFerrypad();
    void DeleteBubbleByBubbleId(int id);
    void DeleteAllBubbles();
    void NoBoardFoundMsg();

    bool IsBoardInConnectedList(int board) const;
    void AddBoardToConnectedList(int board);
    void RemoveBoardFromConnectedList(int board);

    // Starts timer n (1 to 4) when it is not running; other n do nothing.
    void startTimerByTimerId(unsigned int n);
    void startAllTimers();

    // Bubble creators (style 0, click callback BubbleClickCallback).
    void CreateBubbleTouchRecognition(int board, int kind);
    void CreateBubbleBatteryStatus(int board);
    void CreateBubbleNextClickRightClick(int board);
    void CreateBubbleNextClickMiddleClick(int board);
    void CreateBubbleNextClickDoubleClick(int board);
    void CreateBubbleLowNibWarning();
    void CreateBubbleGalvestBatteryStatus(int board, int pen);
    void CreateBubbleBoardTouchedWhileMuted(int board, int x, int y);
    void CreateBubbleButtonPressedWhileMuted(int board);
    void CreateBubbleCalibrationWarning(int board, int type);
    void CreateBubbleUvcFilterDriverInstall(int board);

    // True while the board-alignment tool runs: the timers show nothing then.
    bool delayBubbles();
    void checkConnectedBoards();
    // Examines every board for the touch-recognition check of `board`; the
    // questions to the service go through `pass` when given (a scan over
    // the list hands its pass to each board it examines).
    void GetTouchRecognitionStatus(int board, CBoardQueryPass* pass = nullptr);
    void checkStatusTouchRecognition();
    void checkStatusBoardConnected();
    void checkStatusLowNibWarning();
    bool UpdateAllGalvestsUsageCount();
    void checkStatusCheckFirmware();
    bool CheckForOnlyK5TBoards();
    void ShowK5TSoftwareDlg(int x, int y);
    void CloseK5TSoftwareDlg();

signals:
    void notifTimerStartSignal(unsigned int n);

public slots:
    void onTimerStartSlot(unsigned int n);
    void onTimerTimeoutSlotTouchRecognition();
    void onTimerTimeoutSlotBoardConnected();
    void onTimerTimeoutSlotLowNibWarning();
    void onTimerTimeoutSlotCheckFirmware();

private:
    friend class CNotificationLogicTesting;

    void initAllTimers();
    QTimer* TimerById(unsigned int n) const;
    bool PopupsOn(int board);
    void ShowServiceUnreachableBox();
    // A reset record with the fields every rule bubble shares.
    BubbleInfoType RuleBubbleRecord(int id, int board, const QString& message, const QString& icon, int height,
                                    int timeOut, int x = 0, int y = 0, int extra = 0);
    void ShowRuleBubble(int id, int board, const QString& message, const QString& icon, int height, int timeOut,
                        int x = 0, int y = 0, int extra = 0);

    QTimer* m_pTouchRecognitionTimer = nullptr;
    QTimer* m_pBoardConnectedTimer = nullptr;
    QTimer* m_pLowNibTimer = nullptr;
    QTimer* m_pCheckFirmwareTimer = nullptr;
    CBoardLockController* m_pBoardLockController = nullptr;
    CNotificationController* m_pController = nullptr;
    VXSDKInterface* m_pSDK = nullptr;
    QWidget* m_pK5TSoftwareDlg = nullptr;
    int m_iBoardConnectedTicks = 0;
    int m_iTouchRecognitionBoard = 0;
    int m_iCalibrationValue = 0;
    QList<int> m_connectedBoards;
    bool m_bOtherBoardTouchRecognition = false;
    bool m_bSupportsTouchRecognition = false;
    bool m_bK5TDlgShown = false;
};
