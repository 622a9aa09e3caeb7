/*
 * Decides which notification bubble appears for a board event or a timed check, and with what
 * text, icon and time-out. Events enter through the On... methods, most of which first test the
 * SDK pointers and the board's popup setting; four timers drive the checks that need no event, and
 * wait while the alignment tool is open. checkConnectedBoards links the two: a newly connected
 * board starts the touch check and the firmware timer. The bubbles belong to the controller, which
 * receives a filled record, and lock requests go to the board lock controller. The controller must
 * outlive this object, because the destructor still deletes bubbles through it.
 */
#include "NotificationLogic.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "BoardInfoLib.h"
#include "BoardLockController.h"
#include "BoardToolsLauncher.h"
#include "NotificationController.h"
#include "VXSDK2.h"
#include "VXSDK3.h"
#include "VXSDKInterface.h"

namespace {

// Statuses that count as connected for the K5T check.
bool IsConnectedStatus(int status) { return status == 0 || status == 11 || status == 13; }

// The leading ":/" makes Qt look in the resources registered with the program and not on disk, so
// an image renamed there must be renamed here too.
const char* const kIconBattery = ":/Images/batteryS1.png";
const char* const kIconRightClick = ":/Images/MouseRight_48.png";
const char* const kIconMiddleClick = ":/Images/MouseMiddle_48.png";
const char* const kIconDoubleClick = ":/Images/MouseLeft_48.png";
const char* const kIconWarning = ":/Images/warning_32x32.png";
const char* const kIconBoardLock = ":/Images/board_lock_128x128.png";
const char* const kIconSlateLock = ":/Images/FerrypadMuteIcon_48.png";

}  // namespace

CNotificationLogic::CNotificationLogic(CNotificationController* controller, VXSDKInterface* sdk)
    : QObject(nullptr), m_pController(controller), m_pSDK(sdk) {
    // The timers must exist before they are started: startTimerByTimerId ignores a null timer
    // without a word. None can fire before the constructor returns to the event loop, so the lock
    // controller may be made last.
    initAllTimers();
    startAllTimers();
    m_pBoardLockController = new CBoardLockController(sdk);
}

CNotificationLogic::~CNotificationLogic() {
    // The timers need no line here; as children of this object they are deleted by QObject.
    DeleteAllBubbles();
    delete m_pBoardLockController;
    m_pBoardLockController = nullptr;
    if (m_pK5TSoftwareDlg) {
        m_pK5TSoftwareDlg->close();
        delete m_pK5TSoftwareDlg;
        m_pK5TSoftwareDlg = nullptr;
    }
}

void CNotificationLogic::initAllTimers() {
    connect(this, &CNotificationLogic::notifTimerStartSignal, this, &CNotificationLogic::onTimerStartSlot);
    // Each row ties a timer member to its interval and slot. A new timer needs a row here and a
    // number in TimerById. These are repeating timers, so a check meant to run once has to stop
    // its own timer.
    struct {
        QTimer** timer;
        int interval;
        void (CNotificationLogic::*slot)();
    } const timers[] = {
        {&m_pTouchRecognitionTimer, kTouchRecognitionMs, &CNotificationLogic::onTimerTimeoutSlotTouchRecognition},
        {&m_pBoardConnectedTimer, kBoardConnectedMs, &CNotificationLogic::onTimerTimeoutSlotBoardConnected},
        {&m_pLowNibTimer, kLowNibMs, &CNotificationLogic::onTimerTimeoutSlotLowNibWarning},
        {&m_pCheckFirmwareTimer, kCheckFirmwareMs, &CNotificationLogic::onTimerTimeoutSlotCheckFirmware},
    };
    for (const auto& t : timers) {
        *t.timer = new QTimer(this);
        (*t.timer)->setInterval(t.interval);
        connect(*t.timer, &QTimer::timeout, this, t.slot);
    }
}

// The numbers are what notifTimerStartSignal carries. An unknown number gives null, which
// startTimerByTimerId ignores.
QTimer* CNotificationLogic::TimerById(unsigned int n) const {
    switch (n) {
        case 1: return m_pTouchRecognitionTimer;
        case 2: return m_pBoardConnectedTimer;
        case 3: return m_pLowNibTimer;
        case 4: return m_pCheckFirmwareTimer;
        default: return nullptr;
    }
}

void CNotificationLogic::startTimerByTimerId(unsigned int n) {
    QTimer* timer = TimerById(n);
    // Calling start on a running QTimer would begin its interval again. With this test, boards
    // that connect one after another cannot keep pushing a pending check back.
    if (timer && !timer->isActive()) timer->start();
}

// Timer 1 is left out, as it has nothing to check until GetTouchRecognitionStatus has looked at a
// newly connected board.
void CNotificationLogic::startAllTimers() {
    startTimerByTimerId(2);
    startTimerByTimerId(3);
    startTimerByTimerId(4);
}

void CNotificationLogic::onTimerStartSlot(unsigned int n) { startTimerByTimerId(n); }

// While the launcher finds the aligner window, the timed checks hold back so that no bubble of
// theirs appears over the alignment. The window is looked for again at each call.
bool CNotificationLogic::delayBubbles() { return CBoardToolsLauncher().FindAlignerWindow() != nullptr; }

void CNotificationLogic::onTimerTimeoutSlotTouchRecognition() {
    if (delayBubbles()) {
        // The timer is still active here, so it simply runs on and the check is tried again one
        // interval later.
        startTimerByTimerId(1);
        return;
    }
    m_pTouchRecognitionTimer->stop();
    checkStatusTouchRecognition();
}

// Unlike the other three, this timer is not stopped, since checkStatusBoardConnected counts its
// ticks. A tick that falls while the aligner window is open is not counted.
void CNotificationLogic::onTimerTimeoutSlotBoardConnected() {
    if (delayBubbles()) {
        startTimerByTimerId(2);
        return;
    }
    checkStatusBoardConnected();
}

void CNotificationLogic::onTimerTimeoutSlotLowNibWarning() {
    if (delayBubbles()) {
        startTimerByTimerId(3);
        return;
    }
    // Stopped before the check, because each check raises the stored usage counts and a second
    // tick would count the same session twice.
    m_pLowNibTimer->stop();
    checkStatusLowNibWarning();
}

void CNotificationLogic::onTimerTimeoutSlotCheckFirmware() {
    if (delayBubbles()) return;  // the timer runs on: another try in 30 s
    // One round of questions is enough for the boards present; checkConnectedBoards starts the
    // timer again for a board that connects later.
    m_pCheckFirmwareTimer->stop();
    checkStatusCheckFirmware();
}

// Also false when the SDK or its settings engine is missing, so callers may use the settings
// engine after a true result.
bool CNotificationLogic::PopupsOn(int board) {
    return m_pSDK && m_pSDK->pVXSDK2BoardSettings && m_pSDK->pVXSDK2BoardSettings->VXSDKGetHardwarePopupsOn(board);
}

// ---------------------------------------------------------------- events

void CNotificationLogic::OnVXSDKBoardStatusChange() {
    if (!m_pSDK || !m_pSDK->pVXSDK2) return;
    checkConnectedBoards();
}

void CNotificationLogic::OnRightClickBubble(int board, int type) {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !PopupsOn(board)) return;
    // The three next-click bubbles replace one another, as only the latest request describes the
    // next touch. They are removed before the type is looked at, so a type without a case, such as
    // 1 or 4, just clears them.
    DeleteBubbleByBubbleId(eBubbleNextClickRightClick);
    DeleteBubbleByBubbleId(eBubbleNextClickMiddleClick);
    DeleteBubbleByBubbleId(eBubbleNextClickDoubleClick);
    switch (type) {
        case 0: CreateBubbleNextClickRightClick(board); break;
        case 2: CreateBubbleNextClickMiddleClick(board); break;
        // Type 3 is shown as the button-pressed-while-muted bubble, by way of notification type 2.
        case 3: OnBubbleNotification(board, 2, 0, 0); break;
        case 5: CreateBubbleNextClickDoubleClick(board); break;
        default: break;
    }
}

void CNotificationLogic::OnBubbleNotification(int board, int type, int x, int y) {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !PopupsOn(board)) return;
    switch (type) {
        case 0:
            DeleteBubbleByBubbleId(eBubbleBoardTouchedWhileMuted);
            CreateBubbleBoardTouchedWhileMuted(board, x, y);
            break;
        case 2:
            DeleteBubbleByBubbleId(eBubbleButtonPressedWhileMuted);
            CreateBubbleButtonPressedWhileMuted(board);
            break;
        // These three types share one bubble id, so a new warning replaces the old one. For type
        // 11 the old one goes even if CreateBubbleCalibrationWarning then finds that the board
        // cannot be calibrated.
        case 7:
        case 9:
        case 11:
            DeleteBubbleByBubbleId(eBubbleCalibrationWarning);
            CreateBubbleCalibrationWarning(board, type);
            break;
        // The calibration bubble has no time-out, so this notification is what takes it away when
        // nobody clicks it.
        case 10: DeleteBubbleByBubbleId(eBubbleCalibrationWarning); break;
        case 16: ShowK5TSoftwareDlg(x, y); break;
        case 17: CloseK5TSoftwareDlg(); break;
        default: break;
    }
}

void CNotificationLogic::OnUpdateBatteryStatus(int board, int status) {
    if (!m_pSDK || !m_pSDK->pVXSDK2) return;
    // Here the value 1 raises the warning, whereas OnGalvestBatteryStatus warns for every value
    // except 1. The two tests are opposite and cannot share code as they stand.
    if (PopupsOn(board) && status == 1) CreateBubbleBatteryStatus(board);
}

void CNotificationLogic::OnGalvestBatteryStatus(int board, int pen, int status) {
    if (!m_pSDK || !m_pSDK->pVXSDK2) return;
    if (PopupsOn(board) && status != 1) CreateBubbleGalvestBatteryStatus(board, pen);
}

// The board and the flag are ignored: the lock dialog depends on whether any board at all is
// muted, which is asked afresh. The popup setting plays no part here.
void CNotificationLogic::OnBoardMute(int, bool) {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pBoardLockController) return;
    m_pBoardLockController->LaunchLockBoardDlg(m_pBoardLockController->IsThereAnyBoardsMuted());
}

void CNotificationLogic::OnFerrypadMute(int board, bool flag) { OnBoardMute(board, flag); }

void CNotificationLogic::OnGetHardwareParameter(int, int, double) {}

void CNotificationLogic::OnLockBoard() {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pBoardLockController) return;
    // A toggle for the whole set. If one of three boards is muted the argument is false, so a
    // mixed state leads to unmuting first, and the next call mutes.
    m_pBoardLockController->FindAllBoardsAndMute(!m_pBoardLockController->IsThereAnyBoardsMuted());
}

void CNotificationLogic::OnLockFerrypad() {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pBoardLockController) return;
    m_pBoardLockController->FindAllFerrypadsAndAutoToggleMute();
}

void CNotificationLogic::DeleteBubbleByBubbleId(int id) {
    if (m_pController) m_pController->DeleteBubbleByBubbleId(id);
}

void CNotificationLogic::DeleteAllBubbles() {
    if (m_pController) m_pController->DeleteAllBubbles();
}

void CNotificationLogic::NoBoardFoundMsg() {}

void CNotificationLogic::ShowK5TSoftwareDlg(int, int) {}

void CNotificationLogic::CloseK5TSoftwareDlg() {
    if (!m_pK5TSoftwareDlg) return;
    m_pK5TSoftwareDlg->close();
    delete m_pK5TSoftwareDlg;
    // Cleared so that the destructor does not delete the dialog a second time.
    m_pK5TSoftwareDlg = nullptr;
}

// ---------------------------------------------------------------- connected boards

bool CNotificationLogic::IsBoardInConnectedList(int board) const { return m_connectedBoards.contains(board); }

void CNotificationLogic::AddBoardToConnectedList(int board) {
    // Keeps each board in the list once, which is why removeOne is enough to take it out.
    if (!m_connectedBoards.contains(board)) m_connectedBoards.append(board);
}

void CNotificationLogic::RemoveBoardFromConnectedList(int board) { m_connectedBoards.removeOne(board); }

// Compares the SDK's present state with the list from the last call and acts on the differences,
// so repeated status events for an unchanged board cause no new bubble. Board numbers run from 1
// to the count.
void CNotificationLogic::checkConnectedBoards() {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pSDK->pVXSDK2Advanced) return;
    const int count = m_pSDK->pVXSDK2->VXSDKGetBoardCount();
    // After a service restart the list can be shorter: boards above the
    // count are gone, so a board that comes back is examined again.
    for (int board : QList<int>(m_connectedBoards)) {
        // The loop walks a copy, because RemoveBoardFromConnectedList changes the real list on the
        // way. If the count falls from 3 to 1, boards 2 and 3 are dropped here, as the loop below
        // would not reach them.
        if (board <= count) continue;
        if (m_pController) m_pController->DeleteBubbleForBoardNumber(board);
        RemoveBoardFromConnectedList(board);
    }
    // One question per board and property for the whole list, however many
    // boards are new in it.
    CBoardQueryPass pass(m_pSDK->pVXSDK2BoardSettings);
    for (int board = 1; board <= count; ++board) {
        const bool connected = m_pSDK->pVXSDK2Advanced->VXSDKGetBoardStatus(board) == kBoardStatusConnected;
        if (!connected && IsBoardInConnectedList(board)) {
            if (m_pController) m_pController->DeleteBubbleForBoardNumber(board);
            // Forgetting the board makes its next connection count as new, with its touch and
            // firmware checks repeated.
            RemoveBoardFromConnectedList(board);
        } else if (connected && !IsBoardInConnectedList(board)) {
            AddBoardToConnectedList(board);
            GetTouchRecognitionStatus(board, &pass);
            startTimerByTimerId(4);
        }
    }
}

// ---------------------------------------------------------------- checks

void CNotificationLogic::GetTouchRecognitionStatus(int board, CBoardQueryPass* pass) {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pSDK->pVXSDK2BoardSettings || !m_pSDK->pVXSDK2Diag) return;
    if (!PopupsOn(board)) return;
    CVXSDK2BoardSettings* settings = m_pSDK->pVXSDK2BoardSettings;
    CBoardQueryPass ownPass(settings);
    // A caller that examines several boards passes its own query pass so that answers are shared
    // between calls; otherwise this one serves the single call.
    if (!pass) pass = &ownPass;
    // These three members carry the result to checkStatusTouchRecognition when the timer fires.
    // There is one set of them, so if several boards connect within the interval, the last one
    // examined is the one the bubble speaks of.
    m_iTouchRecognitionBoard = board;
    m_bSupportsTouchRecognition = false;
    m_bOtherBoardTouchRecognition = false;
    bool skip = false;
    const int count = m_pSDK->pVXSDK2->VXSDKGetBoardCount();
    for (int i = 1; i <= count; ++i) {
        const int model = settings->VXSDKGetBoardModelNumber(i);
        // A model number of 0 cannot identify the board, so the property is then looked up by USB
        // product id.
        const _VXSDK_DEVICE_PROPERTY property =
            model != 0 ? pass->DeviceProperty(kSearchByModel, model, kDevicePropTouchRecognition)
                       : pass->DeviceProperty(kSearchByUSBProductId, settings->VXSDKGetBoardUSBProductID(i),
                                              kDevicePropTouchRecognition);
        // Value 0 on any board in the list calls the check off, while another value besides 1 does
        // so just for the board that connected. If board 2 is new with value 1 and board 1 has
        // value 0, no bubble follows.
        if (property.ucValue == 0) {
            skip = true;
        } else if (property.ucValue == 1) {
            if (i == board)
                m_bSupportsTouchRecognition = true;
            else if (!m_bOtherBoardTouchRecognition)
                m_bOtherBoardTouchRecognition = pass->IntSetting(kIntSettingTouchRecognition, i) == 1;
        } else if (i == board) {
            skip = true;
        }
    }
    if (skip)
        m_pTouchRecognitionTimer->stop();
    else
        emit notifTimerStartSignal(1);
}

void CNotificationLogic::checkStatusTouchRecognition() {
    if (m_bSupportsTouchRecognition) {
        if (!m_pSDK || !m_pSDK->pVXSDK3BoardSettings) return;
        // The setting is read when the timer fires, so no bubble offers a feature that was
        // switched on in the meantime. This call returns its status apart from the value, so a
        // failed read is not mistaken for "off": both must be 0.
        unsigned int value = 0;
        if (m_pSDK->pVXSDK3BoardSettings->VXSDKGetBoardIntSetting(kIntSettingTouchRecognition,
                                                                  m_iTouchRecognitionBoard, value) == 0 &&
            value == 0)
            CreateBubbleTouchRecognition(m_iTouchRecognitionBoard, 0);
    } else if (m_bOtherBoardTouchRecognition) {
        CreateBubbleTouchRecognition(m_iTouchRecognitionBoard, 1);
    }
}

void CNotificationLogic::checkStatusBoardConnected() {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pSDK->pVXSDK2BoardSettings || !m_pSDK->pVXSDK2Advanced) return;
    const bool connected = m_pSDK->pVXSDK2->VXSDKIsABoardConnected();
    const bool reachable = m_pSDK->pVXSDK2Advanced->VXSDKIsConnected();
    // The count stops at 29, so it cannot overflow however long the timer runs. kUnreachableTick
    // must stay below 29: a count resting on that value would match at every later tick.
    if (m_iBoardConnectedTicks <= 28) ++m_iBoardConnectedTicks;
    // The test is made at one tick only. If a board is connected at that moment, the message is
    // not made up for later.
    if (connected || m_iBoardConnectedTicks != kUnreachableTick) return;
    // The box is for one case: the service window exists but the SDK has no connection to it,
    // which is what its text about a firewall describes.
    if (reachable || !CBoardToolsLauncher().FindBoardServiceWindow())
        NoBoardFoundMsg();
    else
        ShowServiceUnreachableBox();
}

void CNotificationLogic::ShowServiceUnreachableBox() {
    QMessageBox box(QMessageBox::NoIcon, QString(" "),
                    tr("A connection could not be made to the service.  You may find that other ORNEX applications "
                       "such as Jotpad do not work properly either.  One possible cause is that you are running a "
                       "firewall that blocks localhost."));
    box.setWindowTitle(" ");
    // exec runs its own event loop until the box is closed, so other timers and queued SDK events
    // are handled meanwhile and may change the members of this object.
    box.exec();
}

void CNotificationLogic::checkStatusLowNibWarning() {
    if (UpdateAllGalvestsUsageCount()) CreateBubbleLowNibWarning();
}

// Adds 1 to the stored usage count of each connected pencil board and returns true at the first
// one that already stands at kNibReminderCount. That count is not raised further, so the reminder
// comes again at the next check unless the setting is changed elsewhere. Boards after it are not
// counted in that round.
bool CNotificationLogic::UpdateAllGalvestsUsageCount() {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pSDK->pVXSDK2Advanced || !m_pSDK->pVXSDK2BoardSettings ||
        !m_pSDK->pVXSDK2Diag)
        return false;
    CVXSDK2BoardSettings* settings = m_pSDK->pVXSDK2BoardSettings;
    const int count = m_pSDK->pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board) {
        if (m_pSDK->pVXSDK2Advanced->VXSDKGetBoardStatus(board) != kBoardStatusConnected) continue;
        if (ReadModelProperty(settings, board, kDevicePropBoardKind).iValue != kBoardKindPencil) continue;
        const unsigned int used = settings->VXSDKGetBoardIntSetting(kIntSettingPencilUsage, board);
        if (used == kNibReminderCount) return true;
        settings->VXSDKSetBoardIntSetting(kIntSettingPencilUsage, board, used + 1);
    }
    return false;
}

// Only sends the questions; the answers come later as events and are judged by
// CNotificationFirmware, so nothing is shown from here.
void CNotificationLogic::checkStatusCheckFirmware() {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pSDK->pVXSDK2Advanced || !m_pSDK->pVXSDK2BoardSettings ||
        !m_pSDK->pVXSDK2Diag)
        return;
    CVXSDK2BoardSettings* settings = m_pSDK->pVXSDK2BoardSettings;
    const int count = m_pSDK->pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board) {
        if (m_pSDK->pVXSDK2Advanced->VXSDKGetBoardStatus(board) != kBoardStatusConnected) continue;
        // The same bit decides in CNotificationFirmware which product ids are compared. The
        // capability is asked for before the version because its answer must be stored by the time
        // the version is complete.
        if (ReadModelProperty(settings, board, kDevicePropCapabilityQuery).iValue & 0x80)
            m_pSDK->pVXSDK2Advanced->VXSDKGetBoardCapabilities(board, 2);
        // A board whose state is 0 is not asked for its version. The 8 is the one target whose
        // answers OnTavoFwVersions accepts.
        if (ReadModelProperty(settings, board, kDevicePropFirmwareState).ucValue != 0)
            m_pSDK->pVXSDK2Diag->VXTavoGetFwVersions(board, 8);
    }
}

// False when no board is connected, and false for a mixed set: two K5T boards and one other give
// k5t 2 and others 1.
bool CNotificationLogic::CheckForOnlyK5TBoards() {
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pSDK->pVXSDK2Advanced || !m_pSDK->pVXSDK2BoardSettings) return false;
    int k5t = 0, others = 0;
    const int count = m_pSDK->pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board) {
        // Wider than the kBoardStatusConnected test used by the other checks: statuses 0, 11 and
        // 13 are all counted.
        if (!IsConnectedStatus(m_pSDK->pVXSDK2Advanced->VXSDKGetBoardStatus(board))) continue;
        if (ReadModelProperty(m_pSDK->pVXSDK2BoardSettings, board, kDevicePropK5T).ucValue == 2)
            ++k5t;
        else
            ++others;
    }
    return k5t > 0 && others == 0;
}

// ---------------------------------------------------------------- bubbles

BubbleInfoType CNotificationLogic::RuleBubbleRecord(int id, int board, const QString& message, const QString& icon,
                                                    int height, int timeOut, int x, int y, int extra) {
    BubbleInfoType info{};
    // The reset has to come first, as it would wipe the fields set below. What is not set here,
    // such as the width and the title, keeps its initial value.
    if (m_pController) m_pController->InitializeBubbleInfoStruct(info);
    info.pfnClickCallback = &BubbleClickCallback;
    info.iBubbleId = id;
    info.iBoardNumber = board;
    info.qsMessage = message;
    info.qsIconPath = icon;
    info.iHeight = height;
    info.iTimeOut = timeOut;
    info.iX = x;
    info.iY = y;
    info.iExtraValue = extra;
    return info;
}

// Makes a new bubble at each call. Where one bubble at a time is wanted, the old one is deleted by
// its id beforehand; the battery bubbles use CreateOrRefreshBubble instead.
void CNotificationLogic::ShowRuleBubble(int id, int board, const QString& message, const QString& icon, int height,
                                        int timeOut, int x, int y, int extra) {
    if (!m_pController) return;
    m_pController->CreateBubbleWithStruct(RuleBubbleRecord(id, board, message, icon, height, timeOut, x, y, extra),
                                          eBubbleStyleIconLeft);
}

void CNotificationLogic::CreateBubbleTouchRecognition(int board, int kind) {
    DeleteBubbleByBubbleId(eBubbleTouchRecognition);
    const QString message =
        kind == 0 ? tr("The ORNEX Board interactive whiteboard you just connected supports Touch Recognition. Click "
                       "here to enable this feature.")
                  : tr("The ORNEX Board interactive whiteboard you just connected doesn't support Touch Recognition. "
                       "Click here for more information.");
    ShowRuleBubble(eBubbleTouchRecognition, board, message, QString(), 125, 10);
}

// One battery bubble per board and kind: a report while that bubble shows
// refreshes it (a board reports a low battery again and again, and a new
// bubble each time would never finish its fade-in); other boards keep
// theirs, placed apart by the controller.
void CNotificationLogic::CreateBubbleBatteryStatus(int board) {
    if (!m_pController) return;
    // The name shown depends on whether a slate is connected anywhere, not on the board that
    // reported. Without a lock controller it is "Ferrypad".
    const bool slate = m_pBoardLockController && m_pBoardLockController->IsAnyORNEXSlatesConnected();
    m_pController->CreateOrRefreshBubble(RuleBubbleRecord(eBubbleBatteryStatus, board,
                                                          slate ? tr("ORNEX Slate") : tr("Ferrypad"), kIconBattery,
                                                          90, 10),
                                         eBubbleStyleIconLeft);
}

void CNotificationLogic::CreateBubbleNextClickRightClick(int board) {
    // The "isn't supported" text needs every connected board to be a K5T. With one other board
    // present the next touch may land there, so the usual text is shown.
    const QString message = CheckForOnlyK5TBoards() ? tr("The Right-Click button isn't supported on this product.")
                                                    : tr("Your next screen touch will be a right-click.");
    ShowRuleBubble(eBubbleNextClickRightClick, board, message, kIconRightClick, 125, 10);
}

void CNotificationLogic::CreateBubbleNextClickMiddleClick(int board) {
    ShowRuleBubble(eBubbleNextClickMiddleClick, board, tr("Your next screen touch will be a middle-click."),
                   kIconMiddleClick, 90, 10);
}

void CNotificationLogic::CreateBubbleNextClickDoubleClick(int board) {
    ShowRuleBubble(eBubbleNextClickDoubleClick, board, tr("Your next screen touch will be a double-click."),
                   kIconDoubleClick, 125, 10);
}

// Uses board 0, since UpdateAllGalvestsUsageCount does not tell which board reached the count. The
// time-out is 4, against 10 for the other timed bubbles here.
void CNotificationLogic::CreateBubbleLowNibWarning() {
    ShowRuleBubble(eBubbleLowNibWarning, 0,
                   tr("Have you replaced your ORNEX Board interactive display frame pencil's nib to prevent damage "
                      "to your flat-panel display?"),
                   kIconWarning, 90, 4);
}

void CNotificationLogic::CreateBubbleGalvestBatteryStatus(int board, int pen) {
    QString message;
    switch (pen) {
        case 0: message = tr("Black Pencil"); break;
        case 1: message = tr("Red Pencil"); break;
        case 2: message = tr("Green Pencil"); break;
        case 3: message = tr("Blue Pencil"); break;
        // A pen number outside 0 to 3 has no name to show, so no bubble appears.
        default: return;
    }
    if (!m_pController) return;
    // As the board's battery: the pen's report refreshes the board's pencil
    // bubble while it shows.
    m_pController->CreateOrRefreshBubble(
        RuleBubbleRecord(eBubbleGalvestBatteryStatus, board, message, kIconBattery, 90, 10), eBubbleStyleIconLeft);
}

void CNotificationLogic::CreateBubbleBoardTouchedWhileMuted(int board, int x, int y) {
    // The position comes with the event, so the bubble can appear at the given place; the other
    // lock bubble passes none.
    ShowRuleBubble(eBubbleBoardTouchedWhileMuted, board, tr("Boards Locked"), kIconBoardLock, 90, 10, x, y);
}

void CNotificationLogic::CreateBubbleButtonPressedWhileMuted(int board) {
    // The slate icon is used only when the Ferrypads alone are muted; otherwise, or without a lock
    // controller, the board icon is shown.
    const bool slates = m_pBoardLockController && m_pBoardLockController->IsJustFerrypadsMuted();
    ShowRuleBubble(eBubbleButtonPressedWhileMuted, board, tr("Boards Locked"), slates ? kIconSlateLock : kIconBoardLock,
                   100, 10);
}

// Chooses the text and the value that travels in the record as its extra value; on a click,
// BubbleClickCallback hands it to the alignment tool. Type 7 gives 13 and type 9 gives 7, while
// type 11 asks the board.
void CNotificationLogic::CreateBubbleCalibrationWarning(int board, int type) {
    QString message;
    switch (type) {
        case 7:
            message = tr("Please calibrate the ORNEX Board interactive display frame.");
            m_iCalibrationValue = 13;
            break;
        case 9:
            message = tr("Please calibrate the ORNEX Board interactive whiteboard.");
            m_iCalibrationValue = 7;
            break;
        case 11: {
            message = tr("Please calibrate the ORNEX Board interactive whiteboard.");
            CVXSDK2BoardSettings* settings = m_pSDK ? m_pSDK->pVXSDK2BoardSettings : nullptr;
            // Leaves before m_iCalibrationValue is touched, so the value of an earlier warning
            // stays.
            if (!ReadModelProperty(settings, board, kDevicePropCanCalibrate).bValue) return;
            const int value = ReadModelProperty(settings, board, kDevicePropCalibrationValue).iValue;
            // A board that reports 0 has no value of its own and gets 7, the same as type 9; a
            // reported 9 would be passed on as 9.
            m_iCalibrationValue = value != 0 ? value : 7;
            break;
        }
        default:
            return;
    }
    // Without a time-out the bubble stays until it is clicked or removed, for instance by
    // notification type 10 or when its board disconnects.
    ShowRuleBubble(eBubbleCalibrationWarning, board, message, QString(), 70, kBubbleNoTimeOut, 0, 0,
                   m_iCalibrationValue);
}

void CNotificationLogic::CreateBubbleUvcFilterDriverInstall(int board) {
    ShowRuleBubble(eBubbleUvcFilterDriverInstall, board, tr("A driver for your ORNEX product is being installed."),
                   QString(), 90, 10);
}
