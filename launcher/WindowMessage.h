// Window-message emulation: the Windows calls by which the maker's programs
// find and signal each other, over the process list and the inter-program
// messaging layer (libAppCommunicator.h).
//
// There are no foreign windows on this platform. A window is "found" when a
// process of the tool runs, and a window handle is a small number:
//   - FindWindow gives handle 1 while a process whose listing line holds the
//     class name followed by "_elf" runs (the maker's tools run as
//     executables named "<class>_elf"), else null. This is intended: the
//     class names are those of the tools' windows, the "_elf" suffix that of
//     their executables;
//   - the handle of an inter-program server is the 1-based row of its window
//     class in g_classNameArrayIPC (FindWindowClassID). Qt's own class
//     "Qt5QWindowIcon" stands in rows 1, 8, 10 and 23, so every program of
//     that class is handle 1, and so is every tool FindWindow finds.
//
// PostMessage reaches the inter-program server of its handle. The
// Windows-style SendMessage and SendMessageTimeout never reach another
// program: they send nothing and return 0 (kept so: callers that need an
// acknowledged message use CIPCClient::SendMessage).
#pragma once

#include <QString>

#ifndef VX_HWND_DEFINED
#define VX_HWND_DEFINED
// A handle of address size; here only a number (see above).
typedef void* HWND;
#endif

// Number of rows of the window-class tables.
constexpr int WINDOW_CLASS_TABLE_ROWS = 32;
// The inter-program window classes, row 1 first.
extern const wchar_t* const g_classNameArrayIPC[WINDOW_CLASS_TABLE_ROWS];
// The same rows; nothing reads it.
extern const wchar_t* const g_classNameArray[WINDOW_CLASS_TABLE_ROWS];

// FindWindow (windowClass); the title plays no part.
HWND FindWindow(const wchar_t* windowClass, const wchar_t* title);
// 1 when isRunning (windowClass), else null; a null class counts as empty.
HWND FindWindow(const wchar_t* windowClass);
// Every blank is removed from name; true when then not empty and the full
// process list (the lines "ps -ef" prints, read from /proc) holds it followed
// by "_elf" (case-sensitive, anywhere). False when the list cannot be read.
bool isRunning(QString name);

// The 1-based row of the first row of g_classNameArrayIPC that equals the
// class exactly (case-sensitive); 0 when none does or for a null class.
long FindWindowClassID(const wchar_t* windowClass);

// RegisterIPCMessage (name).
unsigned RegisterWindowMessage(const wchar_t* name);
// The same number in every process, without a registry: null gives 0, an
// empty name 0xC000, otherwise 0xC000 + (sum of position x character code,
// 1-based, in wrapping 32-bit arithmetic) modulo 0x3FFF.
unsigned RegisterIPCMessage(const wchar_t* name);

// CIPCClient::PostMessage (handle, message, {wParam, lParam} as two int32,
// count 2). False for handle 0 at once.
bool PostMessage(HWND window, unsigned message, unsigned wParam, long lParam);
// Sends nothing; 0.
long SendMessage(HWND window, unsigned message, unsigned wParam, long lParam);
// Sends nothing, leaves *result untouched; 0.
long SendMessageTimeout(HWND window, unsigned message, unsigned wParam, long lParam, unsigned flags,
                        unsigned timeoutMs, unsigned long* result);
