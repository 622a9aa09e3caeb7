#include "DisplayCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

namespace {

// The value of a Qt command-line option given as "-name value" or
// "--name value"; null when it is not given.
const char* OptionValue(int argc, char** argv, const char* name) {
    const std::string single = std::string("-") + name;
    const std::string twice = "-" + single;
    for (int i = 1; i + 1 < argc; ++i)
        if (single == argv[i] || twice == argv[i]) return argv[i + 1];
    return nullptr;
}

// The platform plug-in Qt will load: "-platform" before "QT_QPA_PLATFORM",
// without the plug-in's options after ':'; xcb when neither is given.
std::string PlatformName(int argc, char** argv) {
    const char* name = OptionValue(argc, argv, "platform");
    if (name == nullptr) name = getenv("QT_QPA_PLATFORM");
    if (name == nullptr || *name == '\0') return "xcb";
    const std::string text = name;
    return text.substr(0, text.find(':'));
}

std::string ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "program";
    const char* slash = strrchr(argv[0], '/');
    return slash ? slash + 1 : argv[0];
}

}  // namespace

bool CanOpenDisplay(int argc, char** argv) {
    if (PlatformName(argc, argv) != "xcb") return true;
    const char* display = OptionValue(argc, argv, "display");
    if (display == nullptr) display = getenv("DISPLAY");
    const std::string program = ProgramName(argc, argv);
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "%s: cannot open display: DISPLAY is not set\n", program.c_str());
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!opened) std::fprintf(stderr, "%s: cannot open display \"%s\"\n", program.c_str(), display);
    return opened;
}
