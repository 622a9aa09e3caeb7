// Test seams of the Windows-style file and process calls. Only tests include
// this header; production code never calls these.
#pragma once

namespace WinBaseTesting {

// The folder under which GetTempPath makes the per-user folder (must end
// with '/'); null restores "/tmp/".
void SetTempPathBase(const char* base);
// When not negative, GetTempPath looks up this uid's login name instead of
// the process's own (a uid without a passwd entry tests the fallbacks).
void SetLoginNameUid(long long uid);
// With true, MoveFile treats every rename as one across file systems.
void SetMoveAlwaysCopies(bool copy);

}  // namespace WinBaseTesting
