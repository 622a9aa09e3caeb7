// Shared pieces of Casefile's tests: reading a report back into sections,
// the stand-ins for the outside programs, and waiting for a condition.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace casefiletest {

struct Row {
    std::vector<std::string> cells;
    std::string colour;  // the bgcolor of the row's cells
};

struct Section {
    std::string caption;
    std::vector<Row> rows;
    // The second cell of the first row whose first cell is label ("" when none).
    std::string Value(const std::string& label) const;
    const Row* Find(const std::string& label) const;
};

// The blue-captioned sections of a report, in file order.
std::vector<Section> ParseSections(const std::string& html);
// Occurrences of text in html.
int Count(const std::string& html, const std::string& text);

// Polls until the condition holds; false after the limit. The limit only
// turns a fault into a failure instead of a hang: it is far above what a
// start of a program takes under a sanitizer on a loaded machine, and below
// the tests' CTest time-out.
bool WaitFor(const std::function<bool()>& condition, int limitMs = 120000);

// A folder of stand-ins: links to the stand-in program under the given names.
std::string MakeStandInFolder(const std::string& standIn, const std::string& tag,
                              const std::vector<std::string>& names);

// One recorded run of a stand-in.
struct Run {
    std::vector<std::string> argv;  // argv[0] included
    std::string input;              // standard input (mail script only)
    long pid = 0;                   // the stand-in's process id
};
// The runs of the stand-in called name recorded in dir, oldest pid first.
std::vector<Run> Runs(const std::string& dir, const std::string& name);

// Names of the entries of a zip archive, read with "unzip -Z1".
std::vector<std::string> ZipEntries(const std::string& archive);

}  // namespace casefiletest
