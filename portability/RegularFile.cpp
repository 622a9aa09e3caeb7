/*
 * Opens files without blocking, checks the type on the open descriptor, and builds whole-file
 * reading and copying on that. ReadRegularFile gets its descriptor from OpenRegularFile and drains
 * it with ReadToEnd, while CopyFileContent works on two descriptors the caller opened and still
 * has to close. A process-wide atomic limit, set through RegularFileTesting, can make a copy stop
 * early.
 */
#include "RegularFile.h"
#include "RegularFileTesting.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<long long> g_copyFailsAfter{-1};
}  // namespace

int OpenRegularFile(int dirfd, const char* path, int flags, mode_t mode, struct stat* st) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do {
        // Opening a FIFO for reading returns at once with O_NONBLOCK, so control reaches the type
        // check below instead of waiting for a writer.
        fd = openat(dirfd, path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat own;
    struct stat* status = st ? st : &own;
    if (fstat(fd, status) != 0) {
        // close may change errno, so the value that explains the failure is kept across it.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    const int current = fcntl(fd, F_GETFL);
    if (current < 0 || fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool ReadToEnd(int fd, std::string& out, size_t limit) {
    const size_t start = out.size();
    char block[8192];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // The limit counts this call's bytes, and a block that would cross it is dropped whole:
        // with limit 10000 and two reads of 8192, only the first is appended.
        if (out.size() - start + static_cast<size_t>(n) > limit) return false;
        out.append(block, static_cast<size_t>(n));
    }
}

bool ReadRegularFile(const char* path, std::string& out, size_t limit) {
    out.clear();
    struct stat st;
    const int fd = OpenRegularFile(path, O_RDONLY, 0, &st);
    if (fd < 0) return false;
    // The size check refuses early; ReadToEnd applies the limit again because the file may grow
    // after fstat.
    bool ok = static_cast<unsigned long long>(st.st_size) <= limit;
    if (ok) {
        out.reserve(static_cast<size_t>(st.st_size));
        ok = ReadToEnd(fd, out, limit);
    }
    close(fd);
    if (!ok) out.clear();
    return ok;
}

bool CopyFileContent(int in, const struct stat& inStat, int out) {
    // sendfile gets a null offset below, so it moves both descriptors' own positions, which must
    // start at 0.
    if (ftruncate(out, 0) != 0 || lseek(in, 0, SEEK_SET) != 0 || lseek(out, 0, SEEK_SET) != 0) return false;
    const long long failAfter = g_copyFailsAfter.load();
    off_t total = inStat.st_size;
    bool cut = false;
    // A limit of 40 on a 100-byte file copies 40 bytes and then fails with ENOSPC; a limit of 100
    // or more changes nothing.
    if (failAfter >= 0 && failAfter < static_cast<long long>(total)) {
        total = static_cast<off_t>(failAfter);
        cut = true;
    }
    off_t copied = 0;
    bool byReadWrite = false;
    while (copied < total) {
        size_t chunk = static_cast<size_t>(total - copied);
        if (chunk > (1u << 30)) chunk = 1u << 30;
        ssize_t n = sendfile(out, in, nullptr, chunk);
        if (n > 0) {
            copied += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // These errors mean sendfile cannot serve this pair of descriptors, so plain reads and
            // writes take over.
            byReadWrite = true;
            break;
        } else {
            break;  // the source shrank, or an error
        }
    }
    if (byReadWrite) {
        // Both offsets stand where sendfile left them.
        char block[8192];
        while (copied < total) {
            size_t want = static_cast<size_t>(total - copied);
            if (want > sizeof block) want = sizeof block;
            ssize_t got = read(in, block, want);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            ssize_t done = 0;
            while (done < got) {
                ssize_t w = write(out, block + done, static_cast<size_t>(got - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                done += w;
            }
            copied += done;
            if (done < got) break;
        }
    }
    if (cut) {
        errno = ENOSPC;
        return false;
    }
    return copied == total;
}

namespace RegularFileTesting {
void SetCopyFailsAfter(long long bytes) { g_copyFailsAfter.store(bytes < 0 ? -1 : bytes); }
}  // namespace RegularFileTesting
