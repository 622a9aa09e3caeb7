/*
 * Builds an HTML report piece by piece in one stdio stream: texts become UTF-8, go into a fixed
 * template and are appended by WriteUtf8, which the header, section, footer and line methods
 * share. Open has to come first, since without a stream the writing methods return false. The
 * first error stays in m_iError until the next Open, so a caller can write a run of pieces and ask
 * once at the end.
 */
#include "ReportWriter.h"
#include "ReportWriterTesting.h"

#include "CAtlStringA.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_clockMutex;
std::function<time_t()> g_clock;

time_t Now() {
    // The lock is held while the replaced clock runs, so that function must not call SetClock: the
    // mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock ? g_clock() : time(nullptr);
}

std::string Utf8(const CAtlString& text) {
    const CAtlStringA narrow(text.GetString());  // UTF-8 form
    return std::string(narrow.GetString(), static_cast<size_t>(narrow.GetLength()));
}

std::string Utf8OrSpace(const CAtlString& text) { return text.IsEmpty() ? std::string("&nbsp;") : Utf8(text); }

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first vsnprintf only measures, on a copy, because a va_list cannot be used
// again once a call has consumed it. The buffer gets one byte more for the closing NUL, which the
// second resize cuts off: a result "ab" has length 2, is written into 3 bytes and returned as 2. A
// length of zero or a format error gives an empty string.
std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&out[0], out.size(), format, args);
        out.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return out;
}

// The process's time locale in its UTF-8 variant, so that day and month
// names land in the UTF-8 file as UTF-8 whatever codeset the locale uses.
locale_t NewUtf8TimeLocale() {
    // A null locale argument only asks for the current name; nothing is changed.
    const char* current = setlocale(LC_TIME, nullptr);
    std::string name = current ? current : "C";
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find(".utf-8") != std::string::npos || lower.find(".utf8") != std::string::npos) {
        if (locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), nullptr)) return loc;
    }
    // Drops the codeset and modifier: "de_DE.ISO-8859-1@euro" becomes "de_DE" and is then tried as
    // "de_DE.UTF-8".
    const std::string language = name.substr(0, name.find_first_of(".@"));
    if (language != "C" && language != "POSIX" && !language.empty()) {
        if (locale_t loc = newlocale(LC_TIME_MASK, (language + ".UTF-8").c_str(), nullptr)) return loc;
    }
    if (locale_t loc = newlocale(LC_TIME_MASK, "C.UTF-8", nullptr)) return loc;
    return newlocale(LC_TIME_MASK, "C", nullptr);
}

std::string DateLine() {
    // localtime_r, unlike localtime, need not read the time zone itself, so tzset runs first.
    tzset();
    const time_t now = Now();
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&now, &local);
    char buffer[256] = {0};
    // A locale object of its own leaves the process's locale untouched for other threads; it is
    // freed right after use. When none can be made, the plain strftime below uses the process's
    // locale.
    locale_t loc = NewUtf8TimeLocale();
    if (loc) {
        strftime_l(buffer, sizeof buffer, "Status Summary Generated: %A, %B %d  %Y", &local, loc);
        freelocale(loc);
    } else {
        strftime(buffer, sizeof buffer, "Status Summary Generated: %A, %B %d  %Y", &local);
    }
    return buffer;
}

// The row index counts from 0, so with any other status rows 0 and 2 are white and rows 1 and 3
// grey.
const char* RowColour(int status, int row) {
    switch (status) {
    case 1: return "#FFFFFF";
    case 2: return "#80FF80";
    case 3:
    case 4: return "#FF0000";
    default: return (row % 2) ? "#F0F0F0" : "#FFFFFF";
    }
}

// Opens a regular file at the path without following a link in its last
// component and without blocking on a FIFO.
FILE* OpenRegular(const std::string& path, int mode) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it; opened for
    // reading it succeeds and is turned away by the file type check below.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const char* fmode = nullptr;
    switch (mode) {
    case CReportWriter::FILE_MODE_READ: flags |= O_RDONLY; fmode = "r"; break;
    case CReportWriter::FILE_MODE_WRITE: flags |= O_WRONLY | O_CREAT; fmode = "w"; break;
    case CReportWriter::FILE_MODE_APPEND: flags |= O_WRONLY | O_CREAT | O_APPEND; fmode = "a"; break;
    default: return nullptr;
    }
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    memset(&st, 0, sizeof st);
    // The check looks at the open descriptor, not the path, so the file examined is the one used
    // even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = error;
        return nullptr;
    }
    // Truncate only once the target is known to be a regular file.
    if (mode == CReportWriter::FILE_MODE_WRITE && ftruncate(fd, 0) != 0) {
        // close may overwrite errno, so the cause is kept across it for the caller.
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, fmode);
    // After a successful fdopen the stream owns the descriptor and fclose closes it; only on
    // failure must it be closed here.
    if (!file) close(fd);
    return file;
}

}  // namespace

void ReportWriterTesting::SetClock(std::function<time_t()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

CReportWriter::CReportWriter(const COrnexFilePath& path) : m_filePath(path) {}

// The result of this Close is lost, so a caller who must know whether the last bytes got out calls
// Close first.
CReportWriter::~CReportWriter() { Close(); }

bool CReportWriter::Open(int mode) {
    Close();
    // Reset after the Close above, so an error from closing the previous file does not count
    // against the new one.
    m_iError = 0;
    if (mode < FILE_MODE_READ || mode > FILE_MODE_APPEND) {
        NoteError(EINVAL);
        return false;
    }
    errno = 0;
    m_pFile = OpenRegular(Utf8(m_filePath.GetFilePathString()), mode);
    if (!m_pFile) NoteError(errno);
    return IsFileOpen();
}

bool CReportWriter::Close() {
    if (!m_pFile) return true;
    const bool closed = fclose(m_pFile) == 0;
    // Cleared even when fclose failed, because the stream may not be touched again after fclose; a
    // second Close then returns true.
    m_pFile = nullptr;
    if (!closed) NoteError(errno);
    return closed;
}

void CReportWriter::NoteError(int error) {
    // Something always counts, even a failure that left errno alone.
    if (!m_iError) m_iError = error ? error : EIO;
}

bool CReportWriter::IsFileOpen() const { return m_pFile != nullptr; }

COrnexFilePath CReportWriter::FilePath() const { return m_filePath; }

// Closes before the path changes, so the open stream and m_filePath belong together. The new path
// is not opened here.
void CReportWriter::SetFilePath(const COrnexFilePath& path) {
    Close();
    m_filePath = path;
}

// Moves to the end before each piece and flushes after it, so a disk error shows at the piece that
// met it. Empty bytes succeed without writing anything.
bool CReportWriter::WriteUtf8(const std::string& bytes) {
    if (!m_pFile) return false;
    errno = 0;
    if (fseek(m_pFile, 0, SEEK_END) != 0) {
        NoteError(errno);
        return false;
    }
    if (bytes.empty()) return true;
    errno = 0;
    if (fwrite(bytes.data(), 1, bytes.size(), m_pFile) == bytes.size() && fflush(m_pFile) == 0) return true;
    NoteError(errno);
    return false;
}

bool CReportWriter::WriteLine(const CAtlString& text) { return WriteUtf8(Utf8(text)); }

bool CReportWriter::WriteHeader(const CAtlString& title, const CAtlString& heading) {
    if (!m_pFile) return false;
    // The texts are arguments and not part of the format, so a percent sign in a title comes out
    // unchanged.
    const std::string header = Printf(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head>"
        "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"><title>%s</title></head>"
        "<body text=\"#000000\"><table summary=\"\" width=\"100%%\" border=\"1\" cellspacing=\"0\" align=\"center\">"
        "<caption align=\"top\"><font size=\"5\" color=\"red\">%s</font></caption>"
        "<tr><td align=\"center\" bgcolor=\"#80FF80\"><i>%s</i></td></tr></table><br>",
        Utf8OrSpace(title).c_str(), Utf8OrSpace(heading).c_str(), DateLine().c_str());
    return WriteUtf8(header);
}

bool CReportWriter::WriteFooter() {
    if (!m_pFile) return false;
    return WriteUtf8("</body></html>");
}

bool CReportWriter::WriteSection(const std::vector<CReportEntry>& rows, const CAtlString& caption) {
    if (!m_pFile) return false;
    if (!WriteUtf8(Printf("<table summary=\"\" width=\"100%%\" border=\"1\" cellspacing=\"0\" align=\"center\">"
                          "<caption align=\"top\"><font size=\"5\" color=\"blue\">%s</font></caption>",
                          Utf8(caption).c_str())))
        return false;

    // The widest row sets the grid, so it must be known before the first cell is written. Shorter
    // rows stretch their last cell over the rest: with 4 columns, a row of two cells gets 25% and
    // then a centred cell of span 3 and 75%.
    size_t columns = 0;
    for (const CReportEntry& row : rows) columns = std::max(columns, row.cells.size());

    for (size_t r = 0; r < rows.size(); ++r) {
        const CReportEntry& row = rows[r];
        WriteUtf8("<tr>");
        const char* colour = RowColour(row.status, static_cast<int>(r));
        // A row with a cell means columns >= 1, so the step never divides by 0.
        const int step = row.cells.empty() ? 0 : static_cast<int>(100 / columns);
        for (size_t c = 0; c < row.cells.size(); ++c) {
            const bool last = c + 1 == row.cells.size();
            const int span = last ? static_cast<int>(columns - c) : 1;
            const char* align = (last && span > 1) ? "center" : "left";
            WriteUtf8(Printf("<td align=\"%s\" width=\"%d%%\" bgcolor=\"%s\" colspan=\"%d\">%s</td>", align,
                             span * step, colour, span, Utf8OrSpace(row.cells[c]).c_str()));
        }
        if (!WriteUtf8("</tr>")) return false;
    }
    return WriteUtf8("</table><br>");
}

bool CReportWriter::IsFileFinished() {
    if (!m_pFile) return false;
    fflush(m_pFile);
    // The writer's own stream may be write-only: read the tail through a
    // second, read-only descriptor of the same file.
    FILE* reader = OpenRegular(Utf8(m_filePath.GetFilePathString()), FILE_MODE_READ);
    if (!reader) return false;
    std::string tail;
    if (fseek(reader, 0, SEEK_END) == 0) {
        const long size = ftell(reader);
        // A file of 250 bytes is read from offset 150, one of 60 bytes from its start.
        const long from = size > 100 ? size - 100 : 0;
        if (size >= 0 && fseek(reader, from, SEEK_SET) == 0) {
            char buffer[100];
            const size_t got = fread(buffer, 1, sizeof buffer, reader);
            tail.assign(buffer, got);
        }
    }
    fclose(reader);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail.find("</html>") != std::string::npos;
}
