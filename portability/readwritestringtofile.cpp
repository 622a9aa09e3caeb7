// Whole-file reading and writing of CFileManipulator.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "RegularFile.h"
#include "UniCharUtils.h"
#include "ornexfileutils.h"

namespace {
std::string NarrowPath(const COrnexFilePath& path) { return Utf8Path(path.GetFilePathString().GetString()); }

// Reads up to `size` bytes into `buffer`; returns the count read.
size_t ReadUpTo(int fd, char* buffer, size_t size) {
    // A short result means end of file or a read error; the loop does not say which, so callers
    // compare the count with what they expected.
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        // A read interrupted by a signal before it delivers a byte is tried again, not taken as
        // the end.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}
}  // namespace

unsigned long CFileManipulator::ReadFileIntoBuffer(const COrnexFilePath& path, unsigned char** out) {
    if (!out) return 0;
    *out = nullptr;
    struct stat st;
    const int fd = OpenRegularFile(NarrowPath(path).c_str(), O_RDONLY, 0, &st);
    if (fd < 0) return 0;
    const size_t size = static_cast<size_t>(st.st_size);
    // An empty file leaves buffer null and so takes the same exit as a failed allocation: 0
    // returned, *out still null.
    unsigned char* buffer = size ? new (std::nothrow) unsigned char[size] : nullptr;
    if (!buffer) {
        close(fd);
        return 0;
    }
    const size_t got = ReadUpTo(fd, reinterpret_cast<char*>(buffer), size);
    close(fd);
    // A file cut shorter after its size was taken still yields the bytes that are left; the
    // returned count tells how many are valid.
    if (got == 0) {
        delete[] buffer;
        return 0;
    }
    *out = buffer;
    return static_cast<unsigned long>(got);
}

HRESULT CFileManipulator::ReadAsciiFileIntoAsciiString(const COrnexFilePath& path, CAtlStringA& out,
                                                       const char* prefix) {
    if (path.IsEmptyPath()) return E_INVALIDARG;
    struct stat st;
    const int fd = OpenRegularFile(NarrowPath(path).c_str(), O_RDONLY, 0, &st);
    if (fd < 0) return E_INVALIDARG;
    const size_t size = static_cast<size_t>(st.st_size);
    const size_t prefixLength = prefix ? strlen(prefix) : 0;
    // Keeps total at INT_MAX - 1 or less, so the cast to int below cannot overflow.
    if (size > static_cast<size_t>(INT_MAX) - prefixLength - 1) {
        close(fd);
        return E_UNEXPECTED;
    }
    const int total = static_cast<int>(prefixLength + size);
    if (total == 0) {
        close(fd);
        out.Empty();
        return S_OK;
    }
    char* buffer = out.GetBuffer(total);
    if (prefixLength) memcpy(buffer, prefix, prefixLength);
    const size_t got = ReadUpTo(fd, buffer + prefixLength, size);
    close(fd);
    // The length comes from the count, so zero bytes in the file are kept. After a short read, out
    // holds the prefix and the bytes that arrived, although the result is E_UNEXPECTED.
    out.ReleaseBuffer(static_cast<int>(prefixLength + got));
    return got == size ? S_OK : E_UNEXPECTED;
}

HRESULT CFileManipulator::WriteAsciiStringToFile(const COrnexFilePath& path, const char* data, unsigned int length) {
    if (!data || length == 0 || path.IsEmptyPath()) return E_INVALIDARG;
    FILE* file = OpenFile(path, "wb");
    if (!file) return E_INVALIDARG;
    size_t written = fwrite(data, 1, length, file);
    bool ok = written == length;
    // Buffered bytes may be written out as late as fclose, so the write can still fail here.
    if (fclose(file) != 0) ok = false;
    return ok ? S_OK : E_INVALIDARG;
}
