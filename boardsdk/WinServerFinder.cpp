/*
 * Looks up a server port in a settings file in the user's home directory and offers it to a
 * callback from a polling thread. After each wait, Run asks FindServerPort once per key path,
 * which reads the file afresh through ReadPortFile and picks out the value with ReadSetting. A
 * port of 0 means nothing was found, and polling goes on until the callback accepts a port or a
 * stop is requested. The same file also holds the setting that UseWinServerFinder tests.
 */
#include "WinServerFinder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <vector>

#include "RegularFile.h"

namespace {

const char* const kPortFileName = "com.ornexsoft.VXSDK";
const char* const kMulticastSetting = "ServiceVXSDKUseMulticasting";

// The caller owns the copy and frees it with delete[]; null stays null, which delete[] accepts.
wchar_t* CopyWide(const wchar_t* text) {
    if (!text) return nullptr;
    const size_t length = std::wcslen(text);
    wchar_t* copy = new wchar_t[length + 1];
    std::wmemcpy(copy, text, length + 1);
    return copy;
}

// The value name in the locale's multibyte form; empty when it cannot be
// converted.
std::string NarrowName(const wchar_t* text) {
    // The first pass only measures, so the source pointer and the shift state are set again before
    // the second pass converts. The length leaves out the NUL, hence the extra element in the
    // buffer.
    std::mbstate_t state = std::mbstate_t();
    const wchar_t* source = text;
    const size_t length = std::wcsrtombs(nullptr, &source, 0, &state);
    if (length == static_cast<size_t>(-1)) return std::string();
    std::vector<char> buffer(length + 1);
    state = std::mbstate_t();
    source = text;
    std::wcsrtombs(buffer.data(), &source, buffer.size(), &state);
    return std::string(buffer.data(), length);
}


}  // namespace

char CWinServerFinder::m_szClientIPAddress[16];

CWinServerFinder::CWinServerFinder(CWinServerFinderCallbackIntf* callback, const wchar_t* serviceName,
                                   const wchar_t* const* keyPaths, int keyPathCount, const wchar_t* valueName,
                                   bool flag)
    : m_pCallback(callback),
      m_pszServiceName(CopyWide(serviceName)),
      m_ppszKeyPaths(nullptr),
      m_iKeyPathCount(0),
      m_pszValueName(CopyWide(valueName)),
      m_bFlag(flag) {
    // The count stays 0 unless the array was allocated, so neither Run nor the destructor indexes
    // a null array.
    if (keyPaths && keyPathCount > 0) {
        m_ppszKeyPaths = new wchar_t*[keyPathCount];
        for (int i = 0; i < keyPathCount; ++i) m_ppszKeyPaths[i] = CopyWide(keyPaths[i]);
        m_iKeyPathCount = keyPathCount;
    }
}

CWinServerFinder::~CWinServerFinder() {
    // The thread must have ended before the strings go, because Run reads them on every lookup.
    Stop();
    Join();
    delete[] m_pszServiceName;
    for (int i = 0; i < m_iKeyPathCount; ++i) delete[] m_ppszKeyPaths[i];
    delete[] m_ppszKeyPaths;
    delete[] m_pszValueName;
}

void CWinServerFinder::Run() {
    LINUX_EVENT_HANDLE* handles[1] = {GetStopEvent()};
    for (;;) {
        const int result = WaitForNextLookup(handles, POLL_PERIOD_IN_MILLIS);
        // The stop event is the only handle, at index 0, so 0 is taken as the request to stop.
        if (result == 0) return;
        // A wait that failed at once would otherwise read the file in a
        // tight loop.
        if (result != WAIT_TIMED_OUT) CThreadBase::SleepMillis(POLL_PERIOD_IN_MILLIS);
        if (!m_pszServiceName || m_iKeyPathCount <= 0) continue;
        for (int i = 0; i < m_iKeyPathCount; ++i) {
            const unsigned short port = FindServerPort(m_pszServiceName, m_ppszKeyPaths[i], m_pszValueName, m_bFlag);
            // A callback that returns false refuses the port, and the search goes on with the next
            // path and then the next period.
            if (port != 0 && m_pCallback && m_pCallback->OnWinServerPortFound(port)) return;
        }
    }
}

std::string CWinServerFinder::GetPortFilePath() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::string();
    return std::string(home) + "/." + kPortFileName;
}

// `text` is written only on success.
bool CWinServerFinder::ReadPortFile(std::string* text) {
    const std::string path = GetPortFilePath();
    if (path.empty()) return false;
    // Only a regular file of bounded size is read, without blocking on
    // anything else (a FIFO there would wait for a writer for good).
    std::string content;
    if (!ReadRegularFile(path.c_str(), content, static_cast<size_t>(MAX_PORT_FILE_SIZE)) || content.empty())
        return false;
    // The text ends at its first NUL, as a C string would.
    text->assign(content.c_str());
    return true;
}

// Returns 0 for a missing or malformed setting, the same as for a stored 0. For the name "Port",
// the line "Port=8080" gives 8080, while an earlier line "MyPort=5" contains the name without
// starting with it and gives 0 at once.
int CWinServerFinder::ReadSetting(const std::string& text, const std::string& name) {
    if (name.empty()) return 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // For a last line without a newline this moves past the text's size and ends the loop.
        start = end + 1;
        if (line.empty() || line.find(name) == std::string::npos) continue;
        // The first line that names the setting decides.
        if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() || line[name.size()] != '=')
            return 0;
        const char* digits = line.c_str() + name.size() + 1;
        char* stop = nullptr;
        errno = 0;
        long value = std::strtol(digits, &stop, 10);
        if (stop == digits) return 0;
        // Where long is wider than int, the clamp keeps the cast from changing an oversized number
        // into an unrelated one.
        if (value > INT_MAX) value = INT_MAX;
        if (value < INT_MIN) value = INT_MIN;
        return static_cast<int>(value);
    }
    return 0;
}

unsigned short CWinServerFinder::FindServerPort(const wchar_t* serviceName, const wchar_t* keyPath,
                                                const wchar_t* valueName, bool flag) {
    (void)serviceName;
    (void)keyPath;
    (void)flag;
    if (!valueName) return 0;
    std::string text;
    if (!ReadPortFile(&text)) return 0;
    const int value = ReadSetting(text, NarrowName(valueName));
    return static_cast<unsigned short>(static_cast<unsigned int>(value) & 0xFFFFu);
}

// True when the file cannot be read or the setting is absent or 0; "=1" gives false.
bool CWinServerFinder::UseWinServerFinder() {
    std::string text;
    if (!ReadPortFile(&text)) return true;
    return ReadSetting(text, kMulticastSetting) == 0;
}

const char* CWinServerFinder::GetClientIPAddressAsString() {
    // Written once, so callers on several threads only ever read it.
    static std::once_flag filled;
    // Threads that arrive during the first call wait until the buffer is filled.
    std::call_once(filled, [] { std::snprintf(m_szClientIPAddress, sizeof m_szClientIPAddress, "%s", "127.0.0.1"); });
    return m_szClientIPAddress;
}
