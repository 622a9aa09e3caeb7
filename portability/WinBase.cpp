/*
 * Implements a set of Windows file, path, time and text calls on POSIX. Wide paths are turned into
 * UTF-8 just before a system call, and failures show in the return values; the file calls here do
 * not set the last-error code themselves. Copying and moving share CopyRegularFile, and the
 * temporary folder is worked out by ResolveTempFolder under g_tempMutex, which also guards its
 * cached fallback. Several path functions edit the caller's buffer in place, so that buffer must
 * have room for what they add.
 */
#include "WinBase.h"
#include "WinBaseTesting.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "RegularFile.h"
#include "UniCharUtils.h"

unsigned long g_dwLastErrCode = 0;

namespace {

// UTF-8 copy of a wide path for system calls (a null path gives "").
std::string Utf8(const wchar_t* path) { return Utf8Path(path); }

std::wstring Wide(const std::string& text) {
    // Decoding stops at the first ill-formed byte, so the result can be shorter than the input;
    // RoundTrips detects exactly that.
    wchar_t* converted = makeWCA32fromCA(text.c_str());
    std::wstring result(converted);
    free(converted);
    return result;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies the regular file `source` to `destination`. With `exclusive` the
// destination must not exist yet. `touched` tells the caller whether the
// destination was opened (created or truncated), so that a failed move can
// take away what it left there. Neither end may be anything but a regular
// file: a FIFO or a device at either path fails at once.
int CopyRegularFile(const char* source, const char* destination, bool exclusive, bool* touched) {
    if (touched) *touched = false;
    if (!source || !destination || strcmp(source, destination) == 0) return -1;
    struct stat sourceStat;
    int in = OpenRegularFile(source, O_RDONLY, 0, &sourceStat);
    if (in < 0) return -1;
    // Opened without O_TRUNC: when the destination turns out to be the source
    // itself (another spelling, a hard link, a symbolic link), nothing may be
    // cut off.
    struct stat destinationStat;
    // Only the permission bits are passed on, and they matter just when the file is created; the
    // umask still applies. O_EXCL makes the open itself fail if the destination has appeared
    // meanwhile.
    int out = OpenRegularFile(destination, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : 0), sourceStat.st_mode & 0777,
                              &destinationStat);
    if (out < 0) {
        close(in);
        return -1;
    }
    if (SameFile(sourceStat, destinationStat)) {
        close(out);
        close(in);
        return -1;
    }
    // Set only after the same-file check, so MoveFile never unlinks its own source through another
    // name.
    if (touched) *touched = true;
    bool ok = CopyFileContent(in, sourceStat, out);
    close(in);
    // Some file systems report a failed write only at close, so its result decides too.
    if (close(out) != 0) ok = false;
    return ok ? 0 : -1;
}

// ---- per-user temporary folder

std::mutex g_tempMutex;
// Guarded by g_tempMutex like the two strings below; names are appended directly, so it has to end
// with '/'.
std::string g_tempBase = "/tmp/";
std::string g_fallbackFor;  // the per-user path that could not be used
std::string g_fallback;     // the private folder used instead, with '/'

// The name becomes one path component, so a '/' or a dot name, which would lead to another folder,
// is refused.
bool IsUsableName(const char* name) {
    return name && *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// The login name of the process's user: the passwd entry, else LOGNAME or
// USER, else the numeric uid.
std::atomic<long long> g_loginNameUid{-1};  // test seam: the uid whose name is looked up
std::atomic<bool> g_moveAlwaysCopies{false};

std::string LoginName() {
    const long long seamUid = g_loginNameUid.load();
    const uid_t uid = seamUid >= 0 ? static_cast<uid_t>(seamUid) : getuid();
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int rc;
    // ERANGE means the buffer is too small: from 16384 bytes it doubles up to six times, to
    // 1048576, and then gives up.
    while ((rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc == 0 && found && IsUsableName(found->pw_name)) return found->pw_name;
    for (const char* variable : {"LOGNAME", "USER"}) {
        const char* value = getenv(variable);
        if (IsUsableName(value)) return value;
    }
    return std::to_string(static_cast<unsigned long>(uid));
}

// True when `path` is a real directory (not a link) owned by this user; its
// mode is tightened to 0700 when others could reach it.
bool IsPrivateDirectory(const std::string& path) {
    struct stat linkStat;
    if (lstat(path.c_str(), &linkStat) != 0) return false;
    if (!S_ISDIR(linkStat.st_mode) || linkStat.st_uid != geteuid()) return false;
    if ((linkStat.st_mode & 0777) == 0700) return true;
    // The mode is changed through a descriptor shown to be the directory lstat saw, so a
    // replacement made in between is not altered.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat fdStat;
    bool ok = fstat(fd, &fdStat) == 0 && SameFile(fdStat, linkStat) && fchmod(fd, 0700) == 0;
    close(fd);
    return ok;
}

// True when the bytes decode as UTF-8 and encode back to themselves, so the
// wide path GetTempPath reports names exactly this folder.
bool RoundTrips(const std::string& path) { return Utf8(Wide(path).c_str()) == path; }

// The folder GetTempPath reports, with its trailing '/'; empty when none can
// be had.
std::string ResolveTempFolder() {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    const std::string name = LoginName();
    const std::string folder = g_tempBase + name;
    // A name that is not UTF-8 could be created and checked here but not
    // reported: the wide text would name another path.
    const bool reportable = RoundTrips(folder);
    // EEXIST is as good as success here, since IsPrivateDirectory decides in both cases. For base
    // "/tmp/" and login "user1" the result is "/tmp/user1/".
    if (reportable && (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)) {
        if (IsPrivateDirectory(folder)) return folder + "/";
    }
    // The earlier fallback is reused while it is still private, so repeated calls report the same
    // folder. The trailing '/' is taken off first because lstat would follow a link through it.
    if (g_fallbackFor == folder && !g_fallback.empty() &&
        IsPrivateDirectory(g_fallback.substr(0, g_fallback.size() - 1))) {
        return g_fallback;
    }
    // The private folder is named after the uid when the login name cannot
    // be reported.
    std::string pattern =
        (reportable ? folder : g_tempBase + std::to_string(static_cast<unsigned long>(getuid()))) + ".XXXXXX";
    // mkdtemp creates the folder with mode 0700 and writes its final name over the X's in pattern,
    // so pattern is the real path from here on.
    if (!RoundTrips(pattern) || !mkdtemp(pattern.data())) return std::string();
    g_fallbackFor = folder;
    g_fallback = pattern + "/";
    return g_fallback;
}

}  // namespace

// ---------------------------------------------------------------- Path family

int GetExtensionIndex(const wchar_t* path) {
    // The dot must lie behind the last slash: "/a/b.txt" gives 4, but "/a.b/c" gives -1 since its
    // slash at 4 follows the dot at 2.
    if (!path || !*path) return -1;
    const wchar_t* dot = wcsrchr(path, L'.');
    if (!dot) return -1;
    const wchar_t* slash = wcsrchr(path, L'/');
    if (slash && slash > dot) return -1;
    return static_cast<int>(dot - path);
}

int GetExtensionIndexA(const char* path) {
    if (!path || !*path) return -1;
    const char* dot = strrchr(path, '.');
    if (!dot) return -1;
    const char* slash = strrchr(path, '/');
    if (slash && slash > dot) return -1;
    return static_cast<int>(dot - path);
}

const wchar_t* PathFindExtension(const wchar_t* path) {
    int index = GetExtensionIndex(path);
    // No extension gives null, not a pointer to the terminator as on Windows, so callers must test
    // for it.
    return index < 0 ? nullptr : path + index;
}

wchar_t* PathFindExtension(wchar_t* path) {
    int index = GetExtensionIndex(path);
    return index < 0 ? nullptr : path + index;
}

bool PathRenameExtension(wchar_t* path, const wchar_t* ext) {
    int index = GetExtensionIndex(path);
    if (index < 0) return false;
    size_t extLength = ext ? wcslen(ext) : 0;
    // `ext` goes in behind the existing dot, so "a.txt" with "md" becomes "a.md" and an empty
    // `ext` leaves "a.". The check keeps the result and its terminator within MAX_PATH characters.
    if (static_cast<size_t>(index) + extLength + 1 >= MAX_PATH) return false;
    if (extLength) wmemcpy(path + index + 1, ext, extLength);
    path[index + 1 + extLength] = L'\0';
    return true;
}

int PathRemoveExtension(wchar_t* path) {
    int index = GetExtensionIndex(path);
    if (index >= 0) path[index] = L'\0';
    return index;
}

int PathRemoveExtensionA(char* path) {
    int index = GetExtensionIndexA(path);
    if (index >= 0) path[index] = '\0';
    return index;
}

bool PathFileExists(const wchar_t* path) {
    if (!path) return false;
    return access(Utf8(path).c_str(), F_OK) == 0;
}

bool PathIsDirectory(const wchar_t* path) {
    if (!path) return false;
    struct stat st;
    return stat(Utf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathIsExe(const wchar_t* path) {
    if (!path) return false;
    struct stat st;
    return stat(Utf8(path).c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

wchar_t* PathAddBackslash(wchar_t* path) {
    size_t length = wcslen(path);
    // An empty path becomes "/"; the buffer needs one spare character when a slash is added.
    if (length == 0 || path[length - 1] != L'/') {
        path[length] = L'/';
        path[length + 1] = L'\0';
    }
    return path;
}

wchar_t* PathRemoveBackslash(wchar_t* path) {
    // Returns the position of the terminator, not the start; the loop leaves a lone "/" alone.
    size_t length = wcslen(path);
    while (length > 1 && path[length - 1] == L'/') path[--length] = L'\0';
    return path + length;
}

const wchar_t* PathFindFileName(const wchar_t* path) {
    if (!path) return nullptr;
    const wchar_t* result = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p != L'/') continue;
        // A trailing slash starts no new name, so "/a/b/" gives "b/"; a path that is just "/"
        // gives the empty text after it.
        if (p[1] != L'\0' || p == path) result = p + 1;
    }
    return result;
}

wchar_t* PathFindFileName(wchar_t* path) {
    return const_cast<wchar_t*>(PathFindFileName(static_cast<const wchar_t*>(path)));
}

const char* PathFindFileNameA(const char*) { return nullptr; }

bool PathRemoveFileSpec(wchar_t* path) {
    if (!path || !*path) return false;
    size_t length = wcslen(path);
    if (path[length - 1] != L'/') {
        // "/a/b" becomes "/a"; "/b" and a bare "b" both become empty, and the result is still
        // true.
        const wchar_t* slash = wcsrchr(path, L'/');
        path[slash ? slash - path : 0] = L'\0';
        return true;
    }
    size_t run = length - 1;  // first '/' of the trailing run
    while (run > 0 && path[run - 1] == L'/') --run;
    path[run > 0 ? run - 1 : 0] = L'\0';
    return true;
}

bool PathAppend(wchar_t* path, const wchar_t* more) {
    if (!path) return false;
    size_t length = wcslen(path);
    if (length > MAX_PATH - 1) return false;
    // Joined in a separate string, so `more` may point into `path`. "a" and "b" give "a/b", and
    // anything over MAX_PATH - 1 characters is cut, which means `path` must be a buffer of
    // MAX_PATH.
    std::wstring result(path, length);
    if (!more) more = L"";
    bool pathHasSlash = length > 0 && path[length - 1] == L'/';
    bool moreHasSlash = more[0] == L'/';
    if (!pathHasSlash && !moreHasSlash) result += L'/';
    result += more;
    if (result.size() > MAX_PATH - 1) result.resize(MAX_PATH - 1);
    wmemcpy(path, result.data(), result.size());
    path[result.size()] = L'\0';
    return true;
}

bool PathCanonicalize(wchar_t* dst, const wchar_t* src) {
    if (!dst || !src || !*src) return false;
    const size_t length = wcslen(src);
    // Pieces kept, collected from the right; each is a '/' plus its segment,
    // except the leftmost segment.
    std::vector<std::wstring> kept;
    // Going from the right, a ".." is met before the segment it cancels. In "/a/b/../c", "c" is
    // kept, ".." raises pending to 1, "b" lowers it to 0 and "a" is kept, giving "/a/c".
    int pending = 0;  // ".." segments waiting for a segment to drop
    size_t end = length;
    for (;;) {
        size_t slash = end;
        while (slash > 0 && src[slash - 1] != L'/') --slash;
        std::wstring segment(src + slash, end - slash);
        if (slash == 0) {  // the leftmost segment
            // A ".." still waiting removes the leftmost segment and any surplus is forgotten, so
            // "/../a" gives "/a".
            if (pending == 0) kept.push_back(segment);
            break;
        }
        if (segment == L".") {
            // dropped with its '/'
        } else if (segment == L"..") {
            ++pending;
        } else if (pending > 0) {
            --pending;
        } else {
            kept.push_back(L"/" + segment);
        }
        end = slash - 1;
    }
    size_t out = 0;
    // The pieces were collected backwards and are copies, so dst may be the same buffer as src;
    // the result is never longer than src.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        wmemcpy(dst + out, it->data(), it->size());
        out += it->size();
    }
    dst[out] = L'\0';
    return true;
}

// ------------------------------------------------------- Files and directories

bool CreateDirectory(const wchar_t* path, void*) {
    if (!path) return false;
    return mkdir(Utf8(path).c_str(), 0777) == 0;
}

bool RemoveDirectory(const wchar_t* path) {
    if (!path) return false;
    return rmdir(Utf8(path).c_str()) == 0;
}

bool DeleteFile(const wchar_t* path) {
    if (!path) return false;
    return unlink(Utf8(path).c_str()) == 0;
}

bool CopyFile(const wchar_t* source, const wchar_t* destination, bool failIfExists) {
    if (!source || !destination || wcscmp(source, destination) == 0) return false;
    // An early refusal; the exclusive open in CopyRegularFile covers a file that appears after
    // this test.
    if (failIfExists && PathFileExists(destination)) return false;
    return CopyRegularFile(Utf8(source).c_str(), Utf8(destination).c_str(), failIfExists, nullptr) == 0;
}

bool MoveFile(const wchar_t* source, const wchar_t* destination) {
    if (!source || !destination) return false;
    if (wcscmp(source, destination) == 0) return true;
    const std::string from = Utf8(source);
    const std::string to = Utf8(destination);
    struct stat fromStat, toStat;
    // rename on two hard links to one file succeeds and leaves both names, so that case is refused
    // beforehand.
    if (stat(from.c_str(), &fromStat) == 0 && stat(to.c_str(), &toStat) == 0 && SameFile(fromStat, toStat))
        return false;
    if (!g_moveAlwaysCopies.load()) {
        if (rename(from.c_str(), to.c_str()) == 0) return true;
        if (errno != EXDEV) return false;
    }
    bool touched = false;
    if (CopyRegularFile(from.c_str(), to.c_str(), false, &touched) == 0) {
        if (unlink(from.c_str()) == 0) return true;
        unlink(to.c_str());  // the source stays: take the copy away again
        return false;
    }
    // If the destination was never opened, whatever is there is not this call's doing and stays.
    if (touched) unlink(to.c_str());
    return false;
}

int fast_copy(const char* source, const char* destination) {
    return CopyRegularFile(source, destination, false, nullptr);
}

DWORD GetFileAttributes(const wchar_t* path) {
    if (!path) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(Utf8(path).c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    const bool writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (S_ISDIR(st.st_mode))
        return writable ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
    return writable ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

bool SetFileAttributes(const wchar_t* path, DWORD attributes) {
    if (!path) return false;
    const std::string narrow = Utf8(path);
    struct stat st;
    if (stat(narrow.c_str(), &st) != 0) return false;
    const mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
    const bool writable = (st.st_mode & writeBits) != 0;
    mode_t mode = st.st_mode & 07777;
    // NORMAL has to match exactly while READONLY is tested as a bit: 0444 with NORMAL becomes
    // 0664, and 0644 with READONLY becomes 0444. Other requests change nothing and succeed.
    if (attributes == FILE_ATTRIBUTE_NORMAL && !writable) {
        mode |= S_IWUSR | S_IWGRP;
    } else if ((attributes & FILE_ATTRIBUTE_READONLY) && writable) {
        mode &= ~writeBits;
    } else {
        return true;
    }
    return chmod(narrow.c_str(), mode) == 0;
}

namespace WinBaseTesting {
void SetTempPathBase(const char* base) {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    g_tempBase = base ? base : "/tmp/";
}
}  // namespace WinBaseTesting

DWORD GetTempPath(DWORD size, wchar_t* buffer) {
    const std::string folder = ResolveTempFolder();
    if (folder.empty()) return 0;
    const std::wstring text = Wide(folder);
    // On a short or null buffer nothing is written. "/tmp/user1/" has 11 characters, so size 12
    // works, while size 11 returns 11; a result not below `size` means it did not fit.
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size());
    wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

UINT GetTempFileName(const wchar_t* folder, const wchar_t* prefix, UINT number, wchar_t* out) {
    std::wstring base = folder ? folder : L"";
    if (base.empty() || base.back() != L'/') base += L'/';
    // At most three characters of the prefix are used: folder "/tmp", prefix "abcd" and number 7
    // try "/tmp/abc7", then "/tmp/abc8".
    if (prefix) base.append(prefix, wcsnlen(prefix, 3));
    const UINT first = number;
    for (;;) {
        std::wstring candidate = base + std::to_wstring(number);
        const bool cut = candidate.size() > MAX_PATH - 1;
        if (cut) candidate.resize(MAX_PATH - 1);
        wmemcpy(out, candidate.c_str(), candidate.size() + 1);
        // A cut name no longer changes with the number: take it as it is.
        if (cut || !PathFileExists(out)) return number;
        // The unsigned number wraps to 0 after its maximum, so the search ends once it is back at
        // its start.
        if (++number == first) return number;
    }
}

HANDLE FindFirstFile(const wchar_t*, WIN32_FIND_DATA*) { return INVALID_HANDLE_VALUE; }
bool FindNextFile(HANDLE, WIN32_FIND_DATA*) { return false; }
bool FindClose(HANDLE) { return true; }

// ------------------------------------------------- Texts, time, user, errors

void Sleep(DWORD milliseconds) {
    struct timespec request;
    request.tv_sec = static_cast<time_t>(milliseconds / 1000);
    request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep leaves the unslept time in request, so an interrupted sleep goes on with the
    // remainder.
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

DWORD GetTickCount() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<DWORD>(now.tv_sec) * 1000 + static_cast<DWORD>(now.tv_usec) / 1000;
}

void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm parts;
    // On failure the caller's structure is left untouched. Below, tm_year counts from 1900 and
    // tm_mon from 0, so 124 and 0 mean January 2024.
    if (!localtime_r(&seconds, &parts)) return;
    time->wYear = static_cast<uint16_t>(parts.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    time->wDay = static_cast<uint16_t>(parts.tm_mday);
    time->wHour = static_cast<uint16_t>(parts.tm_hour);
    time->wMinute = static_cast<uint16_t>(parts.tm_min);
    time->wSecond = static_cast<uint16_t>(parts.tm_sec);
    time->wMilliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
}

void GetSystemTime(SYSTEMTIME* time) {
    if (!time) return;
    time_t seconds = ::time(nullptr);
    struct tm parts;
    if (!gmtime_r(&seconds, &parts)) return;
    time->wYear = static_cast<uint16_t>(parts.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    time->wDay = static_cast<uint16_t>(parts.tm_mday);
    time->wHour = static_cast<uint16_t>(parts.tm_hour);
    time->wMinute = static_cast<uint16_t>(parts.tm_min);
    time->wSecond = static_cast<uint16_t>(parts.tm_sec);
    time->wMilliseconds = 0;
}

bool SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
    if (!systemTime || !fileTime) return false;
    struct tm parts;
    memset(&parts, 0, sizeof parts);
    parts.tm_year = systemTime->wYear - 1900;
    parts.tm_mon = systemTime->wMonth - 1;
    parts.tm_mday = systemTime->wDay;
    parts.tm_hour = systemTime->wHour;
    parts.tm_min = systemTime->wMinute;
    parts.tm_sec = systemTime->wSecond;
    // -1 lets mktime decide about daylight saving, since the fields are taken as local time. The
    // result is seconds since 1970 in the low half, not the 100-nanosecond units of Windows;
    // earlier dates are refused.
    parts.tm_isdst = -1;
    time_t seconds = mktime(&parts);
    if (seconds < 0) return false;
    fileTime->dwLowDateTime = static_cast<uint32_t>(seconds);
    fileTime->dwHighDateTime = 0;
    return true;
}

bool GetUserName(wchar_t* buffer, unsigned long* size) {
    if (!size) return false;
    const char* value = getenv("LOGNAME");
    const std::wstring name = Wide(value ? value : "");
    // *size counts the terminator, so a name of 5 characters needs 6, and 6 is reported back. On
    // failure *size keeps its value; without LOGNAME the name is empty and the call can still
    // succeed.
    if (!buffer || name.size() >= *size) return false;
    wmemcpy(buffer, name.c_str(), name.size() + 1);
    *size = name.size() + 1;
    return true;
}

DWORD GetLastError() { return g_dwLastErrCode; }
void SetLastError(DWORD error) { g_dwLastErrCode = error; }

HGLOBAL GlobalAlloc(UINT, size_t) { return nullptr; }
void* GlobalLock(HGLOBAL) { return nullptr; }
bool GlobalUnlock(HGLOBAL) { return false; }
size_t GlobalSize(HGLOBAL) { return 0; }
HGLOBAL GlobalFree(HGLOBAL) { return nullptr; }
UINT GlobalFlags(HGLOBAL) { return 0; }

// ------------------------------------------------------- Code-page conversions

int MultiByteToWideChar(UINT, DWORD, const char* src, int srcLength, wchar_t* dst, int dstLength) {
    if (!src || srcLength == 0 || srcLength < -1) return 0;
    if (srcLength == -1 && *src == '\0') return 0;
    std::string limited;
    // mbsrtowcs reads up to a 0 character, so a counted text is copied to get one; a 0 inside the
    // count ends the conversion early.
    if (srcLength > 0) limited.assign(src, static_cast<size_t>(srcLength));
    const char* cursor = srcLength > 0 ? limited.c_str() : src;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    if (dstLength == 0) {
        // The size query includes the terminator, the conversion does not: "abc" answers 4 here,
        // and with room for 4 the call below returns 3. The program's current locale decides the
        // encoding, not the code page.
        size_t needed = mbsrtowcs(nullptr, &cursor, 0, &state);
        if (needed == static_cast<size_t>(-1) || needed >= static_cast<size_t>(INT_MAX)) return 0;
        return static_cast<int>(needed) + 1;
    }
    if (!dst || dstLength < 0) return 0;
    size_t written = mbsrtowcs(dst, &cursor, static_cast<size_t>(dstLength), &state);
    if (written == static_cast<size_t>(-1)) return 0;
    return static_cast<int>(written);
}

int WideCharToMultiByte(UINT, DWORD, const wchar_t* src, int srcLength, char* dst, int dstLength,
                        const char* defaultChar, bool* usedDefault) {
    // A character the locale cannot represent fails the whole call with 0; `defaultChar` is not
    // put in its place, so this flag is never set to true here.
    if (defaultChar && usedDefault) *usedDefault = false;
    if (!src || srcLength == 0 || srcLength < -1) return 0;
    if (srcLength == -1 && *src == L'\0') return 0;
    std::wstring limited;
    if (srcLength > 0) limited.assign(src, static_cast<size_t>(srcLength));
    const wchar_t* cursor = srcLength > 0 ? limited.c_str() : src;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    if (dstLength == 0) {
        size_t needed = wcsrtombs(nullptr, &cursor, 0, &state);
        if (needed == static_cast<size_t>(-1) || needed >= static_cast<size_t>(INT_MAX)) return 0;
        return static_cast<int>(needed) + 1;
    }
    if (!dst || dstLength < 0) return 0;
    // If the room runs out before the terminator is stored, the bytes are left unterminated; a
    // character that does not fit completely is not begun.
    size_t written = wcsrtombs(dst, &cursor, static_cast<size_t>(dstLength), &state);
    if (written == static_cast<size_t>(-1)) return 0;
    return static_cast<int>(written);
}

namespace WinBaseTesting {
// Negative values all become -1, the mark for using the real uid; 0 stays usable since it is a
// valid uid.
void SetLoginNameUid(long long uid) { g_loginNameUid.store(uid < 0 ? -1 : uid); }
void SetMoveAlwaysCopies(bool copy) { g_moveAlwaysCopies.store(copy); }
}  // namespace WinBaseTesting
