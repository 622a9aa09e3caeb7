#include "WindowMessage.h"

#include <cwchar>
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

bool isRunning(QString name) {
    name.remove(QLatin1Char(' '));
    if (name.isEmpty()) return false;
    std::string listing;
    if (!ProcessRun::RunForOutput({"ps", "-ef"}, listing)) return false;
    return QString::fromUtf8(listing.data(), static_cast<int>(listing.size())).contains(name + QStringLiteral("_elf"));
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
