#include "NotificationController.h"

#include <chrono>

#include "BoardInfoLib.h"
#include "BoardToolsLauncher.h"
#include "NotificationFirmware.h"
#include "NotificationLogic.h"
#include "VXSDK2.h"
#include "VXSDKShutdown.h"
#include "VXSDKWnd.h"

namespace {

bool IsBatteryBubble(int id) { return id == eBubbleBatteryStatus || id == eBubbleGalvestBatteryStatus; }

CAtlString Decimal(int value) {
    CAtlString text;
    text.Format(L"%d", value);
    return text;
}

}  // namespace

void BubbleClickCallback(int bubbleId, int boardNumber, int extraValue) {
    CBoardToolsLauncher launcher;
    switch (bubbleId) {
        case eBubbleNewFirmware:
            launcher.StartFirmwareUpdater(false);
            break;
        case eBubbleCalibrationWarning:
            // Only decimal numbers reach the tool's argument vector.
            launcher.StartAligner(Decimal(extraValue), Decimal(boardNumber), false);
            break;
        case eBubbleTouchRecognition:
            launcher.StartTunebox(1, 2, false, false, Decimal(boardNumber));
            break;
        default:
            break;
    }
}

CNotificationController::CNotificationController() : QMainWindow(nullptr, Qt::WindowFlags()) {
    // Queued also when emitted on the GUI thread: a slot that re-posts itself
    // for the rest of a backlog runs again later, after the events waiting
    // meanwhile, not inside itself.
    connect(this, &CNotificationController::VXSDKProcessDataSignal, this,
            &CNotificationController::VXSDKProcessDataSlot, Qt::QueuedConnection);

    m_pVXSDK2 = new CVXSDK2(false);
    m_pVXSDK2Advanced = new CVXSDK2Advanced(m_pVXSDK2);
    m_pVXSDK2BoardSettings = new CVXSDK2BoardSettings(m_pVXSDK2);
    m_pVXSDK2Diag = new CVXSDK2Diag(m_pVXSDK2);
    m_pVXSDK3BoardSettings = new CVXSDK3BoardSettings(m_VXSDK3);
    // The GUI thread never waits for the engines' first connect: until it is
    // made they answer as not connected, and the connection's board list and
    // re-registration then come as events.
    m_pVXSDK2->VXSDKAnswerAtOnceWhileConnecting();
    m_VXSDK3.VXSDKAnswerAtOnceWhileConnecting();

    m_VXSDKInterface.pVXSDK2 = m_pVXSDK2;
    m_VXSDKInterface.pVXSDK2Advanced = m_pVXSDK2Advanced;
    m_VXSDKInterface.pVXSDK2BoardSettings = m_pVXSDK2BoardSettings;
    m_VXSDKInterface.pVXSDK2Diag = m_pVXSDK2Diag;
    m_VXSDKInterface.pVXSDK3BoardSettings = m_pVXSDK3BoardSettings;

    m_pLogic = new CNotificationLogic(this, &m_VXSDKInterface);
    m_pFirmware = new CNotificationFirmware(this, &m_VXSDKInterface);

    m_pVXSDK2->SetEventHandler(static_cast<CVXSDK2EventHandler*>(this));
    m_pVXSDK2Advanced->SetEventHandler(static_cast<CVXSDK2AdvancedEventHandler*>(this));
    m_pVXSDK2BoardSettings->SetEventHandler(static_cast<CVXSDK2BoardSettingsEventHandler*>(this));
    m_pVXSDK2Diag->SetEventHandler(static_cast<CVXSDK2DiagEventHandler*>(this));

    BI_SetSDK2Pointers(m_pVXSDK2, m_pVXSDK2Advanced, m_pVXSDK2BoardSettings, m_pVXSDK2Diag);
    LoadIcons();
}

CNotificationController::~CNotificationController() {
    // From here on no request waits its full time-out: a silent or stuck
    // service must not keep the ending program alive. A quit signal has
    // started the budget already; otherwise it starts now.
    ShutdownEngines();
    BI_SetSDK2Pointers(nullptr, nullptr, nullptr, nullptr);
    delete m_pFirmware;
    m_pFirmware = nullptr;
    // The rules delete their bubbles and the lock controller, which unlocks
    // every board it finds locked.
    delete m_pLogic;
    m_pLogic = nullptr;
    // The unlock writes are queued; the engines' flush as they go lets them
    // out, also once the budget is spent (see VXSDKShutdownAll).
    delete m_pVXSDK3BoardSettings;
    m_pVXSDK3BoardSettings = nullptr;
    m_pVXSDK2Advanced->SetEventHandler(nullptr);
    delete m_pVXSDK2Advanced;
    m_pVXSDK2BoardSettings->SetEventHandler(nullptr);
    delete m_pVXSDK2BoardSettings;
    m_pVXSDK2Diag->SetEventHandler(nullptr);
    delete m_pVXSDK2Diag;
    m_pVXSDK2->SetEventHandler(nullptr);
    delete m_pVXSDK2;
    m_VXSDKInterface = VXSDKInterface();
    // Deleted without detaching: the engine is gone already.
    delete m_pAttachedWnd;
    m_pAttachedWnd = nullptr;
    DeleteAllBubbles();
}

void CNotificationController::ShutdownEngines() {
    VXSDKShutdownAll(kShutdownBudgetMillis);
}

bool CNotificationController::start(const QString&) {
    move(-8192, -8192);
    VXSDKAttachWindow();
    hide();
    return true;
}

void CNotificationController::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    VXSDKAttachWindow();
}

void CNotificationController::VXSDKAttachWindow() {
    if (m_bAttached) return;
    m_pAttachedWnd = new CVXSDKWnd(static_cast<unsigned long>(winId()));
    m_pVXSDK2->VXSDKAttach(*m_pAttachedWnd, false);
    m_bAttached = true;
}

void CNotificationController::VXSDKDetachWindow() {
    if (!m_bAttached) return;
    m_bAttached = false;
    m_pVXSDK2->VXSDKDetachWnd(*m_pAttachedWnd);
    delete m_pAttachedWnd;
    m_pAttachedWnd = nullptr;
}

void CNotificationController::PostProcessData() {
    if (m_DataSignal.Arm()) emit VXSDKProcessDataSignal();
}

void CNotificationController::VXSDKProcessDataSlot() {
    // Messages that arrive from now on post a signal of their own.
    m_DataSignal.Disarm();
    if (!m_pVXSDK2Advanced) return;
    const auto start = std::chrono::steady_clock::now();
    int remaining = 0;
    for (int i = 0; i < kProcessBatchMessages; ++i) {
        // The number still queued after this one; 0 once the queue is empty.
        remaining = m_pVXSDK2Advanced->VXSDKProcessData(1);
        if (remaining == 0) break;
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kProcessBatchMillis)) break;
    }
    if (remaining > 0) PostProcessData();
}

void CNotificationController::InitializeBubbleInfoStruct(BubbleInfoType& info) {
    info.pfnClickCallback = nullptr;
    info.iX = info.iY = info.iWidth = info.iHeight = 0;
    info.iTimeOut = info.iBubbleId = info.iBoardNumber = info.iExtraValue = 0;
    info.qsTitle.clear();
    info.qsMessage.clear();
    info.qsIconPath.clear();
}

void CNotificationController::GetBoardDisplayRectangle(int board, int& r1, int& r2, int& r3, int& r4) {
    if (board == 0) board = m_pVXSDK2->VXSDKGetCurrentBoard();
    int a = 0, b = 0, c = 0, d = 0;
    if (m_pVXSDK2BoardSettings->VXSDKGetBoardDisplayRectangle(board, &a, &b, &c, &d) != 0) a = b = c = d = 0;
    r1 = a;
    r2 = b;
    r3 = c;
    r4 = d;
}

void CNotificationController::CreateBubbleWithStruct(const BubbleInfoType& info, int style) {
    DeleteBubblesIf([](const CGenericBubble* b) { return !b->isVisible(); });
    int r1 = 0, r2 = 0, r3 = 0, r4 = 0;
    GetBoardDisplayRectangle(info.iBoardNumber, r1, r2, r3, r4);
    const int count = m_pVXSDK2->VXSDKGetConnectedBoardCount();
    CGenericBubble* bubble = new CGenericBubble(info, style);
    bubble->showBubble(r1, r2, r3, r4, count, KeepClearFor(info.iBubbleId, nullptr));
    m_bubbles.append(bubble);
}

void CNotificationController::CreateOrRefreshBubble(const BubbleInfoType& info, int style) {
    for (CGenericBubble* bubble : m_bubbles) {
        if (bubble->getBubbleId() == info.iBubbleId && bubble->getBubbleBoardNumber() == info.iBoardNumber &&
            bubble->refreshBubble(info, KeepClearFor(info.iBubbleId, bubble)))
            return;
    }
    CreateBubbleWithStruct(info, style);
}

QVector<QRect> CNotificationController::KeepClearFor(int bubbleId, const CGenericBubble* self) const {
    QVector<QRect> keepClear;
    for (const CGenericBubble* other : m_bubbles)
        if (other != self && other->isVisible() && (IsBatteryBubble(bubbleId) || IsBatteryBubble(other->getBubbleId())))
            keepClear.append(other->frameGeometry());
    return keepClear;
}

void CNotificationController::DeleteBubblesIf(const std::function<bool(const CGenericBubble*)>& condition) {
    // Erasing returns the next bubble, so none is skipped.
    for (auto it = m_bubbles.begin(); it != m_bubbles.end();) {
        if (!condition(*it)) {
            ++it;
            continue;
        }
        delete *it;
        it = m_bubbles.erase(it);
    }
}

void CNotificationController::DeleteBubbleForBoardNumber(int board) {
    DeleteBubblesIf([board](const CGenericBubble* b) { return b->getBubbleBoardNumber() == board; });
}

void CNotificationController::DeleteBubbleByBubbleId(int id) {
    DeleteBubblesIf([id](const CGenericBubble* b) { return b->getBubbleId() == id; });
}

void CNotificationController::DeleteAllBubbles() {
    qDeleteAll(m_bubbles);
    m_bubbles.clear();
}

void CNotificationController::LoadIcons() {}
void CNotificationController::SetLanguage() {}

void CNotificationController::OnLockBoard() { m_pLogic->OnLockBoard(); }
void CNotificationController::OnLockFerrypad() { m_pLogic->OnLockFerrypad(); }

void CNotificationController::OnVXSDKBoardStatusChange() { m_pLogic->OnVXSDKBoardStatusChange(); }

bool CNotificationController::OnMessageReceived() {
    // SDK incoming-queue thread: touch nothing, let the GUI thread dispatch.
    PostProcessData();
    return true;
}

void CNotificationController::OnPenTrayButton(VXSDK_BUTTON_ACTION action, int pointerId) {
    int type;
    switch (action) {
        case 5: type = 0; break;  // right-click
        case 6: type = 2; break;  // middle-click
        case 7: type = 5; break;  // double-click
        default: return;
    }
    m_pLogic->OnRightClickBubble(m_pVXSDK2->VXSDKGetBoardNumberFromPointerID(pointerId), type);
}

void CNotificationController::OnBoardCapabilities(int board, VXSDK_BOARD_CAPABILITIES capability, int value) {
    m_pFirmware->OnBoardCapabilities(board, capability, value);
}

void CNotificationController::OnUpdateBatteryStatus(int board, int status) {
    m_pLogic->OnUpdateBatteryStatus(board, status);
}

void CNotificationController::OnUpdateStylusTipStatus(int, int) {}
void CNotificationController::OnUpdateLorixStatus(int, int) {}

void CNotificationController::OnRightClickBubble(int board, int type) { m_pLogic->OnRightClickBubble(board, type); }

void CNotificationController::OnFerrypadMute(int, bool flag) { m_pLogic->OnFerrypadMute(0, flag); }
void CNotificationController::OnBoardMute(int, bool flag) { m_pLogic->OnBoardMute(0, flag); }

void CNotificationController::OnBubbleNotification(int board, _VXSDK_BUBBLE_NOTIFICATION_TYPE type, int x, int y) {
    m_pLogic->OnBubbleNotification(board, type, x, y);
}

void CNotificationController::OnGalvestBatteryStatus(int board, int pen, int status) {
    m_pLogic->OnGalvestBatteryStatus(board, pen, status);
}

void CNotificationController::OnTavoFwVersions(int board, TAVO_TARGET target, unsigned char part, int high, int low) {
    m_pFirmware->OnTavoFwVersions(board, target, part, high, low);
}

void CNotificationController::OnGetHardwareParameter(int board, _VXSDK_HARDWARE_PARAMETER parameter, double value) {
    m_pLogic->OnGetHardwareParameter(board, parameter, value);
}
