// The benchmarks' stand-in for the driver package's install: inside
// scripts/sandbox the machine scope (/etc/xdg) is private, so the programs
// get an install folder and the built-in menu layout there and start as on a
// user's machine.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Makes a temporary install folder (the caller removes it) and, in the
// sandbox, the machine settings naming it. Outside the sandbox it says so on
// standard output and the programs start without an install folder.
inline std::string PrepareInstall(const char* benchName) {
    std::string folder = std::string("/tmp/") + benchName + "_install.XXXXXX";
    const std::string install = mkdtemp(&folder[0]) ? folder : "";
    const char* inside = getenv("SUITE_SANDBOX_INSIDE");
    if (inside && std::strcmp(inside, "1") == 0 && !install.empty()) {
        if (FILE* f = std::fopen("/etc/xdg/ORNEX Technologies.conf", "w")) {
            const char* key = "ORNEX%20Technologies\\ORNEX%20Board%20Drivers\\Install%20Information\\";
            std::fprintf(f, "[Software]\n%sDrivers%%20Directory=%s\n%sDefaultLayout=:/DefaultLayout.xml\n", key,
                         install.c_str(), key);
            std::fclose(f);
        }
    } else {
        std::printf("%s: not in the sandbox; the programs start without an install folder\n", benchName);
    }
    return install;
}
