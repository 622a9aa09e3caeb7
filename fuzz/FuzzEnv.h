// Private surroundings of a fuzz target: a temporary folder that becomes
// HOME and XDG_CONFIG_HOME (so nothing reads or writes the real home), the
// C.UTF-8 locale, and small file helpers. The folder is removed at exit.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// A smaller quarantine than AddressSanitizer's 256 MiB: these targets open
// files and settings for every input, and cycling that much freed memory
// through fresh pages made them several times slower. Freed blocks are still
// poisoned, so a use after free is still reported. Include this header in one
// source file of a target only.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

namespace fuzzenv {

inline std::string& RootFolder() {
    static std::string root;
    return root;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

inline void RemoveRootFolder() {
    if (!RootFolder().empty()) nftw(RootFolder().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Creates the private folder (mode 0700) once and points HOME and
// XDG_CONFIG_HOME at it; aborts when that fails, since running on would
// touch the real home. Call from LLVMFuzzerInitialize, before any thread.
inline const std::string& MakePrivateHome(const char* tag) {
    if (!RootFolder().empty()) return RootFolder();
    // Memory-backed when there is such a folder: the targets write a file
    // per input.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (!(tmp && *tmp) && access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
    std::string pattern = base + "/" + tag + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        std::abort();
    }
    RootFolder() = pattern;
    std::atexit(RemoveRootFolder);
    const std::string config = pattern + "/.config";
    mkdir(config.c_str(), 0700);
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    return RootFolder();
}

// Creates a folder below the private one and returns its path.
inline std::string SubFolder(const std::string& relative) {
    const std::string path = RootFolder() + "/" + relative;
    mkdir(path.c_str(), 0700);
    return path;
}

// Replaces the file's content; false on any error.
inline bool WriteFile(const std::string& path, const void* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* cursor = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = write(fd, cursor, left);
        if (n <= 0) {
            close(fd);
            return false;
        }
        cursor += n;
        left -= static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

// Stops the run with a report libFuzzer records as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz oracle failed: %s\n", what);
    std::abort();
}

}  // namespace fuzzenv
