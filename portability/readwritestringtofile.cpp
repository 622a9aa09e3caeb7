// Whole-file reading and writing of CFileManipulator.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "ornexfileutils.h"

namespace {
// Size of an open regular file; false for anything else.
bool RegularFileSize(FILE* file, size_t& size) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<size_t>(st.st_size);
    return true;
}
}  // namespace

unsigned long CFileManipulator::ReadFileIntoBuffer(const COrnexFilePath& path, unsigned char** out) {
    if (!out) return 0;
    *out = nullptr;
    FILE* file = OpenFile(path, "rb");
    if (!file) return 0;
    size_t size = 0;
    if (!RegularFileSize(file, size) || size == 0) {
        fclose(file);
        return 0;
    }
    unsigned char* buffer = new (std::nothrow) unsigned char[size];
    if (!buffer) {
        fclose(file);
        return 0;
    }
    size_t got = fread(buffer, 1, size, file);
    fclose(file);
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
    FILE* file = OpenFile(path, "rb");
    if (!file) return E_INVALIDARG;
    size_t size = 0;
    if (!RegularFileSize(file, size)) {
        fclose(file);
        return E_INVALIDARG;
    }
    const size_t prefixLength = prefix ? strlen(prefix) : 0;
    if (size > static_cast<size_t>(INT_MAX) - prefixLength - 1) {
        fclose(file);
        return E_UNEXPECTED;
    }
    const int total = static_cast<int>(prefixLength + size);
    if (total == 0) {
        fclose(file);
        out.Empty();
        return S_OK;
    }
    char* buffer = out.GetBuffer(total);
    if (prefixLength) memcpy(buffer, prefix, prefixLength);
    size_t got = size ? fread(buffer + prefixLength, 1, size, file) : 0;
    fclose(file);
    out.ReleaseBuffer(static_cast<int>(prefixLength + got));
    return got == size ? S_OK : E_UNEXPECTED;
}

HRESULT CFileManipulator::WriteAsciiStringToFile(const COrnexFilePath& path, const char* data, unsigned int length) {
    if (!data || length == 0 || path.IsEmptyPath()) return E_INVALIDARG;
    FILE* file = OpenFile(path, "wb");
    if (!file) return E_INVALIDARG;
    size_t written = fwrite(data, 1, length, file);
    bool ok = written == length;
    if (fclose(file) != 0) ok = false;
    return ok ? S_OK : E_INVALIDARG;
}
