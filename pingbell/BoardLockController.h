// Locks (mutes) and unlocks the connected boards through board int setting
// 47, either every board or only the wireless slates, and answers the lock
// questions of the notification rules. Its destructor unlocks every board it
// finds locked, so that quitting the program never leaves a board muted; a
// board whose lock cannot be read then (the program is ending and its reads
// wait only until the shutdown deadline) is unlocked all the same.
//
// Boards are numbered 1 to the SDK's board count; a board counts when its
// status is 0 (connected). Every operation does nothing, or answers false,
// when one of the SDK2, advanced or board-settings facades is missing. All
// calls run on the GUI thread.
#pragma once

struct VXSDKInterface;
class CVXSDK2;
class CVXSDK2Advanced;
class CVXSDK2BoardSettings;

class CBoardLockController {
public:
    explicit CBoardLockController(VXSDKInterface* sdk);
    virtual ~CBoardLockController();

    // Writes 47 := 1 (locking) or 0 (unlocking) on every connected board not
    // yet in that state; then both flags := mute.
    void FindAllBoardsAndMute(bool mute);
    // Writes 47 := 1 on every connected slate but exceptBoard when locking,
    // else 47 := 0; then the slates flag := mute. 0: no board excepted.
    void FindAllFerrypadsAndMute(bool mute, int exceptBoard);
    bool IsAnyORNEXSlatesConnected();
    // Some connected board has setting 47 or 40 equal to 1.
    bool IsThereAnyBoardsMuted();
    // At least one connected board is locked and every locked one is a slate.
    bool IsJustFerrypadsMuted();
    // Shows nothing in this program; returns its argument.
    bool LaunchLockBoardDlg(bool flag);
    void FindAllBoardsAndAutoToggleMute();
    void FindAllFerrypadsAndAutoToggleMute();
    void ReapplyMutingSettings();

private:
    bool Ready() const { return m_pVXSDK2 && m_pVXSDK2Advanced && m_pVXSDK2BoardSettings; }
    bool IsConnected(int board);
    bool IsSlate(int board);
    bool IsLocked(int board);
    // The destructor's unlock: with any connected board locked, or not
    // readable, writes 47 := 0 on every connected board whose 47 does not
    // read 0.
    void UnlockForShutdown();

    CVXSDK2* m_pVXSDK2 = nullptr;
    CVXSDK2Advanced* m_pVXSDK2Advanced = nullptr;
    CVXSDK2BoardSettings* m_pVXSDK2BoardSettings = nullptr;
    bool m_bAllBoardsMuted = false;
    bool m_bFerrypadsMuted = false;
};
