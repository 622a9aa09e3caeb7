// Opening files that must be regular files, without blocking on anything
// else.
//
// A plain open() of a FIFO waits for the other end, and a device such as
// /dev/zero never ends; every whole-file reader and copy goes through
// OpenRegularFile, which opens without blocking, refuses anything but a
// regular file and only then makes the descriptor blocking again.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// Opens `path` (relative to `dirfd` unless absolute; AT_FDCWD for the working
// folder) with `flags` plus O_NONBLOCK and O_CLOEXEC (and `mode` when a file
// is created). Returns the descriptor, blocking again, when it is a regular
// file; -1 otherwise (errno is EINVAL for a file that is not regular).
// `st`, when given, receives the open file's status.
int OpenRegularFile(int dirfd, const char* path, int flags, mode_t mode = 0, struct stat* st = nullptr);
inline int OpenRegularFile(const char* path, int flags, mode_t mode = 0, struct stat* st = nullptr) {
    return OpenRegularFile(AT_FDCWD, path, flags, mode, st);
}

// Reads from `fd` until its end, appending to `out`; false on a read error
// or when more than `limit` bytes would be appended (what was read stays).
bool ReadToEnd(int fd, std::string& out, size_t limit);

// Reads the whole regular file at `path` into `out`; false when it cannot be
// opened as a regular file, cannot be read or is longer than `limit` bytes.
bool ReadRegularFile(const char* path, std::string& out, size_t limit);

// Copies every byte of the regular file open as `in` (from its start) to
// `out`, which is emptied first. True when all st_size bytes were written.
bool CopyFileContent(int in, const struct stat& inStat, int out);
