/*
 * Turns what a run leaves behind into data a test can compare: report HTML into sections, rows and
 * cells, recorded argument files into Run entries, and an archive into its entry names. The HTML
 * side is plain text search for the exact tags and attributes the report writer emits, so a change
 * to that markup needs the same change here.
 */
#include "CasefileTestSupport.h"

#include "TestEnv.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace casefiletest {

// A missing label and a row with a single cell both give an empty string; Find tells them apart.
std::string Section::Value(const std::string& label) const {
    const Row* row = Find(label);
    return row && row->cells.size() > 1 ? row->cells[1] : std::string();
}

// The pointer leads into rows and holds only while the section lives and its rows do not change.
const Row* Section::Find(const std::string& label) const {
    for (const Row& row : rows)
        if (!row.cells.empty() && row.cells[0] == label) return &row;
    return nullptr;
}

namespace {
// Returns the text between the next open and close marks and moves at behind the close mark:
// "<tr>a</tr>" from 0 gives "a" and at 10. When either mark is missing, at becomes npos. Callers
// must test at, because an empty result may also be an empty element.
std::string Between(const std::string& text, size_t& at, const std::string& open, const std::string& close) {
    const size_t start = text.find(open, at);
    if (start == std::string::npos) {
        at = std::string::npos;
        return std::string();
    }
    const size_t end = text.find(close, start + open.size());
    if (end == std::string::npos) {
        at = std::string::npos;
        return std::string();
    }
    at = end + close.size();
    return text.substr(start + open.size(), end - start - open.size());
}
}  // namespace

std::vector<Section> ParseSections(const std::string& html) {
    const std::string captionOpen = "<caption align=\"top\"><font size=\"5\" color=\"blue\">";
    std::vector<Section> sections;
    size_t at = 0;
    for (;;) {
        Section section;
        section.caption = Between(html, at, captionOpen, "</font></caption>");
        if (at == std::string::npos) break;
        const size_t tableEnd = html.find("</table>", at);
        // Cut at this table's end, so that rows of the next section are not counted here.
        std::string body = html.substr(at, tableEnd - at);
        size_t rowAt = 0;
        for (;;) {
            const std::string rowText = Between(body, rowAt, "<tr>", "</tr>");
            if (rowAt == std::string::npos) break;
            Row row;
            size_t cellAt = 0;
            for (;;) {
                const std::string cell = Between(rowText, cellAt, "<td ", "</td>");
                if (cellAt == std::string::npos) break;
                const size_t colour = cell.find("bgcolor=\"");
                // The mark bgcolor=" is 9 characters long and a colour such as #80FF80 is 7. The
                // last cell's colour stands for the row.
                if (colour != std::string::npos) row.colour = cell.substr(colour + 9, 7);
                // The cell text starts behind the first '>', the end of the td tag. Character
                // references stay undecoded, so an empty cell reads "&nbsp;".
                row.cells.push_back(cell.substr(cell.find('>') + 1));
            }
            section.rows.push_back(row);
        }
        sections.push_back(section);
        at = tableEnd;
    }
    return sections;
}

// Matches do not overlap: "aa" occurs twice in "aaaa". The text must not be empty, since the
// search advances by its length.
int Count(const std::string& html, const std::string& text) {
    int count = 0;
    for (size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + text.size())) ++count;
    return count;
}

bool WaitFor(const std::function<bool()>& condition, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is tried before the clock, so it runs at least once whatever the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string MakeStandInFolder(const std::string& standIn, const std::string& tag,
                              const std::vector<std::string>& names) {
    const std::string dir = testenv::MakeTempDir(tag);
    for (const std::string& name : names) {
        const std::string link = dir + "/" + name;
        // A name given twice fails here, as symlink does not replace an existing entry.
        if (symlink(standIn.c_str(), link.c_str()) != 0) return std::string();
    }
    return dir;
}

std::vector<Run> Runs(const std::string& dir, const std::string& name) {
    std::vector<std::pair<long, std::string>> files;
    if (DIR* d = opendir(dir.c_str())) {
        const std::string prefix = name + ".";
        while (dirent* entry = readdir(d)) {
            const std::string file = entry->d_name;
            // The size test keeps size() - 5 from wrapping around on short names.
            if (file.compare(0, prefix.size(), prefix) != 0 || file.size() < 5 ||
                file.compare(file.size() - 5, 5, ".argv") != 0)
                continue;
            // For "mail.123.argv", atol stops at the second dot and gives 123; the stem "mail.123"
            // also names the .stdin file.
            files.emplace_back(atol(file.c_str() + prefix.size()), file.substr(0, file.size() - 5));
        }
        closedir(d);
    }
    // Sorts by pid as a number, so 99 comes before 100.
    std::sort(files.begin(), files.end());
    std::vector<Run> runs;
    for (const auto& file : files) {
        Run run;
        run.pid = file.first;
        const std::string arguments = testenv::ReadFile(dir + "/" + file.second + ".argv");
        // Each argument ends with a NUL, so empty arguments are kept as well.
        for (size_t at = 0; at < arguments.size();) {
            const size_t end = arguments.find('\0', at);
            run.argv.push_back(arguments.substr(at, end - at));
            at = end + 1;
        }
        run.input = testenv::ReadFile(dir + "/" + file.second + ".stdin");
        runs.push_back(run);
    }
    return runs;
}

std::vector<std::string> ZipEntries(const std::string& archive) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), QString::fromStdString(archive)});
    std::vector<std::string> entries;
    // A failed start or a bad exit code gives an empty list. The wait has no limit of its own.
    if (!unzip.waitForFinished(-1) || unzip.exitCode() != 0) return entries;
    for (const QString& line : QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        entries.push_back(line.toStdString());
    return entries;
}

}  // namespace casefiletest
