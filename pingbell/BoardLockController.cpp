/*
 * Works through the connected boards on each call, reading or writing setting 47 through the
 * facade pointers copied in the constructor. Two flags remember the last muting request, while the
 * questions about locks are answered by reading the boards afresh. The toggles ask such a question
 * and pass on its opposite, and ReapplyMutingSettings repeats the remembered request, for example
 * on boards connected since.
 */
#include "BoardLockController.h"

#include <vector>

#include "BoardInfoLib.h"
#include "VXSDK2.h"
#include "VXSDKInterface.h"

CBoardLockController::CBoardLockController(VXSDKInterface* sdk) {
    if (!sdk) return;
    m_pVXSDK2 = sdk->pVXSDK2;
    m_pVXSDK2Advanced = sdk->pVXSDK2Advanced;
    m_pVXSDK2BoardSettings = sdk->pVXSDK2BoardSettings;
}

// The facades must still be alive at this point, because the unlock goes through the copied
// pointers.
CBoardLockController::~CBoardLockController() { UnlockForShutdown(); }

void CBoardLockController::UnlockForShutdown() {
    if (!Ready()) return;
    bool anyLocked = false;
    std::vector<int> unlock;
    const int count = m_pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board) {
        if (!IsConnected(board)) continue;
        unsigned int locked = 0;
        unsigned int second = 0;
        // These reads tell a failed request from a 0.
        const bool lockedRead = m_pVXSDK2BoardSettings->VXSDKGetBoardIntSetting(kIntSettingLocked, board, locked) == 0;
        const bool secondRead =
            m_pVXSDK2BoardSettings->VXSDKGetBoardIntSetting(kIntSettingSecondLock, board, second) == 0;
        // Setting 40 can raise the flag but is not written: a board with 47 = 0 and 40 = 1 sets
        // anyLocked, yet stays out of the unlock list because its 47 already reads 0.
        if (!lockedRead || !secondRead || locked == 1 || second == 1) anyLocked = true;
        if (!lockedRead || locked != 0) unlock.push_back(board);
    }
    if (!anyLocked) return;
    // One-way writes: they go out while the service is reachable.
    for (int board : unlock) m_pVXSDK2BoardSettings->VXSDKSetBoardIntSetting(kIntSettingLocked, board, 0);
    m_bAllBoardsMuted = false;
    m_bFerrypadsMuted = false;
}

bool CBoardLockController::IsConnected(int board) {
    return m_pVXSDK2Advanced->VXSDKGetBoardStatus(board) == kBoardStatusConnected;
}

bool CBoardLockController::IsSlate(int board) {
    return ReadModelProperty(m_pVXSDK2BoardSettings, board, kDevicePropBoardKind).iValue == kBoardKindSlate;
}

bool CBoardLockController::IsLocked(int board) {
    return m_pVXSDK2BoardSettings->VXSDKGetBoardIntSetting(kIntSettingLocked, board) == 1 ||
           m_pVXSDK2BoardSettings->VXSDKGetBoardIntSetting(kIntSettingSecondLock, board) == 1;
}

void CBoardLockController::FindAllBoardsAndMute(bool mute) {
    if (!Ready()) return;
    const unsigned int wanted = mute ? 1 : 0;
    const int count = m_pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board) {
        if (!IsConnected(board)) continue;
        // This form of the read gives 0 on failure, so an unreadable board is written when muting
        // and skipped when unmuting.
        if (m_pVXSDK2BoardSettings->VXSDKGetBoardIntSetting(kIntSettingLocked, board) != wanted)
            m_pVXSDK2BoardSettings->VXSDKSetBoardIntSetting(kIntSettingLocked, board, wanted);
    }
    // Both flags follow the request even when no board was connected or needed a write.
    m_bAllBoardsMuted = mute;
    m_bFerrypadsMuted = mute;
}

void CBoardLockController::FindAllFerrypadsAndMute(bool mute, int exceptBoard) {
    if (!Ready()) return;
    const int count = m_pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board) {
        if (!IsConnected(board) || !IsSlate(board)) continue;
        // The excepted slate is not skipped but written 0, so it ends up unlocked even if it was
        // locked before.
        const unsigned int value = (mute && board != exceptBoard) ? 1 : 0;
        m_pVXSDK2BoardSettings->VXSDKSetBoardIntSetting(kIntSettingLocked, board, value);
    }
    // The all-boards flag stays as it was, and ReapplyMutingSettings looks at that one first.
    m_bFerrypadsMuted = mute;
}

bool CBoardLockController::IsAnyORNEXSlatesConnected() {
    if (!Ready()) return false;
    const int count = m_pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board)
        if (IsConnected(board) && IsSlate(board)) return true;
    return false;
}

bool CBoardLockController::IsThereAnyBoardsMuted() {
    if (!Ready()) return false;
    const int count = m_pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board)
        if (IsConnected(board) && IsLocked(board)) return true;
    return false;
}

bool CBoardLockController::IsJustFerrypadsMuted() {
    if (!Ready()) return false;
    bool anyLocked = false;
    const int count = m_pVXSDK2->VXSDKGetBoardCount();
    for (int board = 1; board <= count; ++board) {
        if (!IsConnected(board) || !IsLocked(board)) continue;
        // One locked board of another kind settles the answer, so the scan stops early.
        if (!IsSlate(board)) return false;
        anyLocked = true;
    }
    return anyLocked;
}

bool CBoardLockController::LaunchLockBoardDlg(bool flag) { return flag; }

// A single locked board is enough to make this unlock; it locks only when none is locked.
void CBoardLockController::FindAllBoardsAndAutoToggleMute() { FindAllBoardsAndMute(!IsThereAnyBoardsMuted()); }

void CBoardLockController::FindAllFerrypadsAndAutoToggleMute() {
    // With a slate and another kind of board both locked the question answers false, so the slates
    // are locked again rather than released.
    FindAllFerrypadsAndMute(!IsJustFerrypadsMuted(), 0);
}

void CBoardLockController::ReapplyMutingSettings() {
    if (m_bAllBoardsMuted)
        FindAllBoardsAndMute(true);
    else if (m_bFerrypadsMuted)
        FindAllFerrypadsAndMute(true, 0);
    else
        FindAllBoardsAndMute(false);
}
