// The subset of the Windows API that the common library is written against,
// with its meaning on Linux: Path functions, file copy/move/delete,
// attributes, temporary paths and names, time, the user name, the last-error
// value and the code-page conversions.
//
// Paths are wide texts with '/' as separator. Every function that touches the
// file system hands a UTF-8 copy of the path to the system call.
// Functions report failure through their result only; none of them sets the
// last-error value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

// Scalar types with their Windows names and this platform's widths.
typedef unsigned long DWORD;  // 64 bits here
typedef unsigned int UINT;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef int32_t HRESULT;  // 32-bit signed: failure codes are negative
typedef void* HANDLE;
typedef HANDLE HGLOBAL;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define MAX_PATH 260

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define CP_ACP 0
#define CP_UTF8 65001

struct _SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1-12
    uint16_t wDayOfWeek;  // 0 Sunday
    uint16_t wDay;        // day of month
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
typedef _SYSTEMTIME SYSTEMTIME;

struct _FILETIME {
    unsigned long dwLowDateTime;
    unsigned long dwHighDateTime;
};
typedef _FILETIME FILETIME;

struct _WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    wchar_t cFileName[MAX_PATH];
};
typedef _WIN32_FIND_DATA WIN32_FIND_DATA;

// ---------------------------------------------------------------- Path family

// Index of the last '.' when it stands after the last '/'; -1 otherwise and
// for an empty (or null) text.
int GetExtensionIndex(const wchar_t* path);
int GetExtensionIndexA(const char* path);
// Pointer to that '.', or null when there is none.
const wchar_t* PathFindExtension(const wchar_t* path);
wchar_t* PathFindExtension(wchar_t* path);
// Writes ext (given without the '.') after the extension's '.'. False when
// there is no extension or the result would not fit in MAX_PATH characters
// with its terminator.
bool PathRenameExtension(wchar_t* path, const wchar_t* ext);
// Cuts the text at the extension's '.'; returns that index, or -1 (nothing
// changes) when there is none.
int PathRemoveExtension(wchar_t* path);
int PathRemoveExtensionA(char* path);
// Anything exists at the path.
bool PathFileExists(const wchar_t* path);
// stat succeeds and the path is a directory.
bool PathIsDirectory(const wchar_t* path);
// stat succeeds and the owner-execute bit is set.
bool PathIsExe(const wchar_t* path);
// Appends '/' unless the text already ends with '/'; returns the text.
wchar_t* PathAddBackslash(wchar_t* path);
// Removes all trailing '/' but never the first character; returns a pointer
// to the terminator (an empty text is returned unchanged).
wchar_t* PathRemoveBackslash(wchar_t* path);
// The last segment: the text after the last '/' that is followed by
// something ('b/' for '/a/b/'); '/' alone gives the empty text after it; a
// text without '/' is returned whole.
const wchar_t* PathFindFileName(const wchar_t* path);
wchar_t* PathFindFileName(wchar_t* path);
// Not offered for narrow texts: always null.
const char* PathFindFileNameA(const char* path);
// Removes the last segment (see the definition for the trailing-'/' case).
// False for an empty text.
bool PathRemoveFileSpec(wchar_t* path);
// Appends `more` with one '/' between when neither side has one. The buffer
// holds MAX_PATH units: the result is cut at MAX_PATH - 1 characters. False
// when the path is already longer than MAX_PATH - 1 characters.
bool PathAppend(wchar_t* path, const wchar_t* more);
// Removes "." and ".." segments. dst must hold as many characters as src
// (the result is never longer). False for an empty source.
bool PathCanonicalize(wchar_t* dst, const wchar_t* src);

// ------------------------------------------------------- Files and directories

bool CreateDirectory(const wchar_t* path, void* securityAttributes = nullptr);  // mode 0777
bool RemoveDirectory(const wchar_t* path);
bool DeleteFile(const wchar_t* path);
// False when both paths are the same text or name the same file, or when
// failIfExists is true and the destination exists.
bool CopyFile(const wchar_t* source, const wchar_t* destination, bool failIfExists);
// rename; across file systems a copy and then the removal of the source.
bool MoveFile(const wchar_t* source, const wchar_t* destination);
// Copies a regular file's bytes and mode bits. 0 on success, -1 on failure.
// Fails, without touching anything, when both name the same file.
int fast_copy(const char* source, const char* destination);
// 16 (17 when not writable) for a directory, 128 (1 when not writable) for
// anything else, INVALID_FILE_ATTRIBUTES when stat fails.
DWORD GetFileAttributes(const wchar_t* path);
// 128 adds the owner and group write bits to a path without any write bit;
// the read-only bit clears all write bits of a writable path.
bool SetFileAttributes(const wchar_t* path, DWORD attributes);
// The per-user temporary folder with a trailing '/': "/tmp/" + login name +
// "/", a real directory owned by the user with mode 0700, created when
// missing; when that path is taken by something else, a private folder made
// by mkdtemp next to it (also when the login name is not UTF-8, so that the
// reported text names the folder that was checked). Returns the text's length; when the buffer cannot
// hold the text and its terminator, writes nothing. 0 when no folder can be
// had.
DWORD GetTempPath(DWORD size, wchar_t* buffer);
// Builds folder + '/' + the first three characters of prefix + number and
// counts number up while something exists there. out holds MAX_PATH
// characters. Returns the number used; the file is not created.
UINT GetTempFileName(const wchar_t* folder, const wchar_t* prefix, UINT number, wchar_t* out);
// Directory enumeration in the Windows manner is not offered.
HANDLE FindFirstFile(const wchar_t* pattern, WIN32_FIND_DATA* data);  // INVALID_HANDLE_VALUE
bool FindNextFile(HANDLE find, WIN32_FIND_DATA* data);                 // false
bool FindClose(HANDLE find);                                           // true

// ------------------------------------------------- Texts, time, user, errors

inline wchar_t* lstrcpy(wchar_t* dst, const wchar_t* src) { return wcscpy(dst, src); }
inline wchar_t* lstrcpyn(wchar_t* dst, const wchar_t* src, int n) {
    return wcsncpy(dst, src, n > 0 ? static_cast<size_t>(n) : 0);
}
inline int lstrlen(const wchar_t* s) { return static_cast<int>(wcslen(s)); }
inline wchar_t* lstrcat(wchar_t* dst, const wchar_t* src) { return wcscat(dst, src); }

void Sleep(DWORD milliseconds);
// Wall-clock milliseconds since 1970 (not time since start-up).
DWORD GetTickCount();
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
// The fields read as local time. The low part receives seconds since 1970
// (cut to 32 bits), the high part 0 - not the Windows count since 1601.
bool SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// "LOGNAME" decoded as UTF-8. *size is the buffer's room in characters.
bool GetUserName(wchar_t* buffer, unsigned long* size);

extern unsigned long g_dwLastErrCode;
DWORD GetLastError();
void SetLastError(DWORD error);

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL memory);
bool GlobalUnlock(HGLOBAL memory);
size_t GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);
UINT GlobalFlags(HGLOBAL memory);

// ------------------------------------------------------- Code-page conversions
// The code page and the flags are ignored: both convert in the encoding of
// the process's current C locale.

// srcLength -1: up to the terminator; a positive srcLength limits the source
// to that many bytes. dstLength 0 asks for the room needed, terminator
// included. Otherwise returns the characters written, terminator not counted
// (a terminator is added when room remains). 0 on failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLength, wchar_t* dst,
                        int dstLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int srcLength, char* dst,
                        int dstLength, const char* defaultChar, bool* usedDefault);
