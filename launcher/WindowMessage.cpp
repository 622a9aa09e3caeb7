#include "WindowMessage.h"

#include <cwchar>
#include <map>
#include <pwd.h>
#include <string>

#include "Process.h"
#include "libAppCommunicator.h"

#define VX_WINDOW_CLASS_ROWS                                                                                  \
    L"Qt5QWindowIcon", L"JotpadUniqueClass", L"StillframeUniqueClass", L"LeafCatcherUniqueClass",             \
        L"LeafCatcher2UniqueClass", L"LeafCatcher3UniqueClass", L"ORNEXScreenTyperack", L"Qt5QWindowIcon",    \
        L"TavoTrackerUniqueClass", L"Qt5QWindowIcon", L"KenlyUniqueClass", L"DuplexUniqueClass",              \
        L"ViewRiggerUniqueClass", L"ORNEX_GLKIT_6", L"ScribeUniqueClass", L"ORNEX_PINLITE_WINDOW",            \
        L"ORNEXBoardToolsUniqueClass", L"ORNEXSessionTaper", L"HalobeamUniqueClass",                          \
        L"ScreenCurtainUniqueClass", L"ZoomlensUniqueClass", L"ReckonerUniqueClass", L"Qt5QWindowIcon",       \
        L"ORNEX ReelView", L"KENLYPPTToolbarUniqueClass", L"VXLauncherMainDialog", L"HomebaseUniqueClass",    \
        L"ORNEXHelpButtonUniqueClass", L"HandheldRelayClass", L"BrantelClass", L"PANEL30",                    \
        L"ORNEXGreetDeskUniqueClass"

const wchar_t* const g_classNameArrayIPC[WINDOW_CLASS_TABLE_ROWS] = {VX_WINDOW_CLASS_ROWS};
const wchar_t* const g_classNameArray[WINDOW_CLASS_TABLE_ROWS] = {VX_WINDOW_CLASS_ROWS};

#undef VX_WINDOW_CLASS_ROWS

HWND FindWindow(const wchar_t* windowClass, const wchar_t*) {
    return FindWindow(windowClass);
}

HWND FindWindow(const wchar_t* windowClass) {
    const QString name = windowClass ? QString::fromWCharArray(windowClass) : QString();
    return isRunning(name) ? reinterpret_cast<HWND>(1) : nullptr;
}

namespace {

// Width of the user column of the full listing ("ps -ef").
const size_t kUserColumnWidth = 8;

// The user column of the full listing: the user's name, cut to 7 characters
// and '+' when it is longer than the column, or the number without a name.
std::string UserColumn(uid_t uid) {
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::to_string(uid);
    std::string name = found->pw_name;
    if (name.size() > kUserColumnWidth) name = name.substr(0, kUserColumnWidth - 1) + "+";
    return name;
}

}  // namespace

// The lines of the full listing ("ps -ef"), read from /proc instead of
// starting the listing program every time a timer asks: its command column
// (arguments joined by blanks, or the bracketed name) and its user column
// are the only ones that can hold a name followed by "_elf" (the others are
// numbers, times and terminals, and the text searched for has no blank).
// Text is compared as UTF-8, as the listing shows it under a UTF-8 locale.
bool isRunning(QString name) {
    name.remove(QLatin1Char(' '));
    if (name.isEmpty()) return false;
    const QByteArray wanted = (name + QStringLiteral("_elf")).toUtf8();
    const std::string needle(wanted.constData(), static_cast<size_t>(wanted.size()));
    const bool userColumnCanHold = needle.size() <= kUserColumnWidth;
    std::map<uid_t, std::string> users;
    std::string command;
    return ProcessTable::FindProcess([&](const ProcessTable::CProcess& process) {
        if (process.Command(command) && command.find(needle) != std::string::npos) return true;
        uid_t owner;
        if (!userColumnCanHold || !process.Owner(owner)) return false;
        auto user = users.find(owner);
        if (user == users.end()) user = users.emplace(owner, UserColumn(owner)).first;
        return user->second.find(needle) != std::string::npos;
    });
}

long FindWindowClassID(const wchar_t* windowClass) {
    if (!windowClass) return 0;
    for (int row = 0; row < WINDOW_CLASS_TABLE_ROWS; ++row)
        if (std::wcscmp(g_classNameArrayIPC[row], windowClass) == 0) return row + 1;
    return 0;
}

unsigned RegisterWindowMessage(const wchar_t* name) {
    return RegisterIPCMessage(name);
}

unsigned RegisterIPCMessage(const wchar_t* name) {
    if (!name) return 0;
    uint32_t sum = 0;
    for (uint32_t position = 1; *name; ++name, ++position) sum += position * static_cast<uint32_t>(*name);
    return 0xC000u + sum % 0x3FFFu;
}

bool PostMessage(HWND window, unsigned message, unsigned wParam, long lParam) {
    int parameters[2] = {static_cast<int>(wParam), static_cast<int>(lParam)};
    return CIPCClient::PostMessage(window, message, parameters, 2);
}

long SendMessage(HWND, unsigned, unsigned, long) {
    return 0;
}

long SendMessageTimeout(HWND, unsigned, unsigned, long, unsigned, unsigned, unsigned long*) {
    return 0;
}
