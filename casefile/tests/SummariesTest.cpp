// The report driver and its Linux summaries: /proc fixtures through the
// path seam, the settings, the escaping of outside text, and what RunReport
// writes for each set of section flags.
#include <gtest/gtest.h>

#include "BoardSim.h"
#include "CasefileTestSupport.h"
#include "DiagnosticsReportClient.h"
#include "DiagnosticsReportClientTesting.h"
#include "DiagnosticsReportLinux.h"
#include "DiagnosticsReportLinuxTesting.h"
#include "Preference.h"
#include "PrivateNamespaces.h"
#include "ReportText.h"
#include "TestEnv.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using casefiletest::ParseSections;

namespace {

// The text passes through QString, so the result is UTF-8 and compares directly with the narrow
// literals and file contents used here.
std::string Narrow(const CAtlString& text) { return QString(text).toStdString(); }

// Turns label and value rows into a map, checking that each row has two cells and status 0. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value. A repeated
// label would keep only its last value, and the row order is lost, so callers check the row count
// and, where it matters, the order on the vector itself.
std::map<std::string, std::string> Values(const std::vector<CReportEntry>& rows) {
    std::map<std::string, std::string> values;
    for (const CReportEntry& row : rows) {
        EXPECT_EQ(row.cells.size(), 2u);
        EXPECT_EQ(row.status, 0);
        values[Narrow(row.cells[0])] = Narrow(row.cells[1]);
    }
    return values;
}

// The last case fixes that escaping is not idempotent: text that already holds "&amp;" comes out
// as "&amp;amp;". Outside text must therefore be escaped exactly once on its way into the report.
TEST(ReportText, EscapesMarkupAndLeavesOrdinaryTextAlone) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"Intel(R) Core(TM) i7 @ 2.40GHz", L"Intel(R) Core(TM) i7 @ 2.40GHz"},
        {L"", L""},
        {L"<b>a&b</b>", L"&lt;b&gt;a&amp;b&lt;/b&gt;"},
        {L"\"quoted\" 'single'", L"&quot;quoted&quot; &#39;single&#39;"},
        {L"\u00e9t\u00e9 &amp;", L"\u00e9t\u00e9 &amp;amp;"},
    };
    for (const auto& c : cases) EXPECT_STREQ(EscapeReportText(c.in).GetString(), c.out);
}

// Gives each test a started board simulator without boards and an empty folder in place of /proc,
// so a summary finds only the files that the test itself wrote.
class SummariesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This is a static setting that outlives the test. Zero keeps the tests from waiting for
        // answers, and TearDown puts 1000 back for the tests that follow.
        DiagnosticsReportClientTesting::SetAnswerWaitMs(0);
        m_sim.reset(new boardsim::CBoardSim());
        ASSERT_TRUE(m_sim->Start()) << m_sim->LastError();
        m_proc = testenv::MakeTempDir("proc");
        DiagnosticsReportLinuxTesting::SetProcRoot(m_proc);
    }
    void TearDown() override {
        // The order matters: the report object goes first, then the client's SDK is released, and
        // the simulator stops last, so that nothing is released against a simulator that has
        // already gone.
        m_report.reset();
        g_DiagnosticsReportClient.ReleaseSDK();
        DiagnosticsReportLinuxTesting::SetProcRoot("");
        DiagnosticsReportClientTesting::SetAnswerWaitMs(1000);
        m_sim->Stop();
    }
    // Builds the report on first use and keeps it for the rest of the test. It is thus created
    // after SetUp has moved the /proc root, and after any settings or files that the test prepares
    // before its first call.
    CDiagnosticsReportLinux& Report() {
        if (!m_report) m_report.reset(new CDiagnosticsReportLinux());
        return *m_report;
    }

    std::unique_ptr<boardsim::CBoardSim> m_sim;
    std::unique_ptr<CDiagnosticsReportLinux> m_report;
    std::string m_proc;
};

// One pair of /proc fixtures with the three values expected from them. The expected texts are in
// their escaped form, and an empty string stands for a key that was not found.
struct HardwareCase {
    const char* name;
    const char* cpuinfo;  // null: no file
    const char* meminfo;
    const char* processor, *total, *free;
};
// Without this overload googletest would print the parameter as raw bytes in its messages.
void PrintTo(const HardwareCase& c, std::ostream* os) { *os << c.name; }

class HardwareSummaryTest : public SummariesTest, public ::testing::WithParamInterface<HardwareCase> {};

TEST_P(HardwareSummaryTest, ReadsTheLastValueOfEachKey) {
    const HardwareCase& c = GetParam();
    // A null fixture leaves the file absent, which is a different case from a file that exists and
    // is empty.
    if (c.cpuinfo) {
        ASSERT_TRUE(testenv::WriteFile(m_proc + "/cpuinfo", c.cpuinfo));
    }
    if (c.meminfo) {
        ASSERT_TRUE(testenv::WriteFile(m_proc + "/meminfo", c.meminfo));
    }
    std::vector<CReportEntry> rows;
    ASSERT_TRUE(Report().GetHardwareSummary(rows));
    ASSERT_EQ(rows.size(), 3u);
    // Checked on the vector, because the map built next no longer knows which row came first.
    EXPECT_EQ(Narrow(rows[0].cells[0]), "Processor Type:");
    auto values = Values(rows);
    EXPECT_EQ(values["Processor Type:"], c.processor);
    EXPECT_EQ(values["Total Physical Memory:"], c.total);
    EXPECT_EQ(values["Total Free Memory:"], c.free);
}

// In TwoProcessors "model name" occurs twice and the second wins, with its outer blanks trimmed: "
// Second CPU  " gives "Second CPU". The MemAvailable line must not be taken for MemFree, so free
// memory stays "1234567 kB". In Markup the blank before the colon does not belong to the key.
// NoFiles shows that absent files still give three rows with empty values and a successful return.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HardwareSummaryTest,
    ::testing::Values(
        HardwareCase{"TwoProcessors",
                     "processor\t: 0\nmodel name\t: First CPU\n\nprocessor\t: 1\nmodel name\t:  Second CPU  \n",
                     "MemTotal:       16318412 kB\nMemFree:         1234567 kB\nMemAvailable: 2 kB\n", "Second CPU",
                     "16318412 kB", "1234567 kB"},
        HardwareCase{"NoModelName", "processor\t: 0\nvendor_id\t: X\nflags : a:b\n", "MemTotal: 1 kB\n", "", "1 kB",
                     ""},
        HardwareCase{"Markup", "model name : <b>CPU & co</b>\n", "MemFree: <1 kB>\n", "&lt;b&gt;CPU &amp; co&lt;/b&gt;",
                     "", "&lt;1 kB&gt;"},
        HardwareCase{"NoFiles", nullptr, nullptr, "", "", ""}),
    [](const ::testing::TestParamInfo<HardwareCase>& info) { return std::string(info.param.name); });

TEST_F(SummariesTest, SoftwareSummaryFromVersionHostAndUser) {
    ASSERT_TRUE(testenv::WriteFile(m_proc + "/version", "Linux version 6.1 <test>\nsecond line\n"));
    setenv("USER", "tester&co", 1);
    std::vector<CReportEntry> rows;
    ASSERT_TRUE(Report().GetSoftwareSummary(rows));
    ASSERT_EQ(rows.size(), 4u);
    auto values = Values(rows);
    // Only the first line of the version file is used, and its newline stays in the value.
    EXPECT_EQ(values["OS Name:"], "Linux version 6.1 &lt;test&gt;\n");
    // The expected name comes from the same machine at run time. It is compared untrimmed, so the
    // newline that the program prints belongs to the expected value too.
    QProcess hostname;
    hostname.start(QStringLiteral("hostname"), QStringList());
    ASSERT_TRUE(hostname.waitForFinished(-1));
    EXPECT_EQ(values["System Name:"], hostname.readAllStandardOutput().toStdString());
    EXPECT_FALSE(values["System Name:"].empty());
    // The value depends on the machine, so only the presence of the row is checked. count() is
    // used because operator[] would insert the missing key.
    EXPECT_EQ(values.count("Local Settings:"), 1u);
    EXPECT_EQ(values["User Name:"], "tester&amp;co");

    // The second half takes both sources away. The two fallbacks differ: a missing version file
    // gives "Unknown", a missing USER gives an empty value, and neither makes the call fail.
    unsetenv("USER");
    unlink((m_proc + "/version").c_str());
    // Emptied so that Values sees the second call's rows alone.
    rows.clear();
    ASSERT_TRUE(Report().GetSoftwareSummary(rows));
    values = Values(rows);
    EXPECT_EQ(values["OS Name:"], "Unknown");
    EXPECT_EQ(values["User Name:"], "");
}

TEST_F(SummariesTest, BoardSoftwareSummaryFromTheSettings) {
    // Each program's row says whether its "<class>_elf" process runs anywhere.
    if (!testenv::InPrivateProcessList())
        GTEST_SKIP() << "no private process list (no PID namespace of the binary's own: needs root, or a user "
                        "namespace, which this machine refuses): another run's PANEL30_elf would count as the "
                        "running service";
    const wchar_t* key = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";
    // Both settings are written before the first Report() call, so they are in place when the
    // report object is built.
    ASSERT_EQ(WritePreferenceString(0, key, L"Drivers Version", L"4.2 <beta>", L"com.ornexsoft.Registry"), 0u);
    ASSERT_EQ(WritePreferenceString(0, key, L"Drivers Directory", L"/opt/ornex", L"com.ornexsoft.Registry"), 0u);
    std::vector<CReportEntry> rows;
    ASSERT_TRUE(Report().GetOrnexSoftwareSummary(rows));
    // Version, install directory, three program rows and two server rows make seven.
    ASSERT_EQ(rows.size(), 7u);
    auto values = Values(rows);
    EXPECT_EQ(values["Version:"], "4.2 &lt;beta&gt;");
    EXPECT_EQ(values["Install Directory:"], "/opt/ornex");
    EXPECT_EQ(Narrow(Report().GetApplicationDir()), "/opt/ornex/bin");
    EXPECT_EQ(values["ORNEX Board Service:"], "stopped");
    EXPECT_EQ(values["ORNEX Board Tools:"], "stopped");
    EXPECT_EQ(values["ORNEX Board KENLY:"], "stopped");
    EXPECT_EQ(values["Vyra Server:"], "Off");
    EXPECT_EQ(values["Brantel Server:"], "Off");
    // The fixture's TearDown does not touch the settings, so the test removes its own two values.
    DeletePreference(0, key, L"Drivers Version", L"com.ornexsoft.Registry");
    DeletePreference(0, key, L"Drivers Directory", L"com.ornexsoft.Registry");
}

TEST_F(SummariesTest, AllFlagsWriteThreeSummariesTheBoardPartAndOneFooter) {
    const std::string path = testenv::MakeTempDir("run") + "/all.html";
    ASSERT_TRUE(Report().RunReport(CAtlString(path.c_str()), REPORT_ALL));
    const std::string html = testenv::ReadFile(path);
    const auto sections = ParseSections(html);
    // The simulator has no boards, so the board part shrinks to one section and the total is three
    // summaries plus one.
    ASSERT_EQ(sections.size(), 4u) << html;
    EXPECT_EQ(sections[0].caption, "System Hardware Summary");
    EXPECT_EQ(sections[1].caption, "System Software Summary");
    EXPECT_EQ(sections[2].caption, "ORNEX Board Software");
    EXPECT_EQ(sections[3].caption, "No Connected Boards Detected");
    EXPECT_NE(html.find("<title>System Summary Log</title>"), std::string::npos);
    EXPECT_NE(html.find(">ORNEX Board Software System Summary Log<"), std::string::npos);
    EXPECT_EQ(casefiletest::Count(html, "</body></html>"), 1);
    // The closing tags are 14 characters long, and nothing may follow them, not even a newline.
    EXPECT_EQ(html.substr(html.size() - 14), "</body></html>");
}

// The flags are bits: 1 hardware, 2 software, 4 board software, 8 the board part. So 5 is 1 + 4
// and skips the software summary, while 7 leaves out only the board part. With 0 there is no
// section at all, yet the report is still written and closed with its footer.
TEST_F(SummariesTest, FlagsPickTheSections) {
    const struct {
        int flags;
        std::vector<std::string> captions;
    } cases[] = {
        {7, {"System Hardware Summary", "System Software Summary", "ORNEX Board Software"}},
        {2, {"System Software Summary"}},
        {5, {"System Hardware Summary", "ORNEX Board Software"}},
        {8, {"No Connected Boards Detected"}},
        {0, {}},
    };
    const std::string dir = testenv::MakeTempDir("flags");
    for (const auto& c : cases) {
        // Each case has its own file, so what is read back cannot come from an earlier case. The
        // report object is shared, which also shows that no section carries over from one run to
        // the next.
        const std::string path = dir + "/" + std::to_string(c.flags) + ".html";
        ASSERT_TRUE(Report().RunReport(CAtlString(path.c_str()), c.flags));
        const std::string html = testenv::ReadFile(path);
        std::vector<std::string> captions;
        for (const auto& s : ParseSections(html)) captions.push_back(s.caption);
        EXPECT_EQ(captions, c.captions) << c.flags;
        EXPECT_EQ(casefiletest::Count(html, "</body></html>"), 1) << c.flags;
        EXPECT_EQ(html.substr(html.size() - 14), "</body></html>") << c.flags;
    }
}

TEST_F(SummariesTest, AnEmptyPathWritesTheDefaultFileInThePrivateTemporaryFolder) {
    const COrnexFilePath path = Report().GetDefaultFileName();
    const std::string file = Narrow(path.GetFilePathString());
    const std::string folder = Narrow(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString());
    EXPECT_EQ(file, folder + "/ReportLog.html");
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder would fail the directory check
    // below.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Removes any earlier default report, so the file read below must come from this run.
    unlink(file.c_str());
    ASSERT_TRUE(Report().RunReport(CAtlString(), 7));
    EXPECT_EQ(ParseSections(testenv::ReadFile(file)).size(), 3u);
}

TEST_F(SummariesTest, AReportThatCannotBeOpenedWritesNothingAndFails) {
    // Each refusal is shown in a critical box; this confirms them.
    std::vector<QString> titles;
    // RunReport does not return while its box is open. The timer fires inside the box's own event
    // loop, so it has to be running before the first refusal.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // A box that is active but not yet shown is left for the next tick, so each box is
            // recorded once, when it is really up.
            if (!box->isVisible()) return;
            titles.push_back(box->windowTitle());
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(10);
    const std::string dir = testenv::MakeTempDir("refuse");
    const std::string target = dir + "/target";
    ASSERT_TRUE(testenv::WriteFile(target, "keep"));
    const std::string link = dir + "/link.html";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // A link is refused even though its target could be written, and the target's content must
    // stay as it was.
    EXPECT_FALSE(Report().RunReport(CAtlString(link.c_str()), REPORT_ALL));
    EXPECT_EQ(testenv::ReadFile(target), "keep");
    // Here the path names an existing folder, which cannot be opened as a file.
    EXPECT_FALSE(Report().RunReport(CAtlString(dir.c_str()), REPORT_ALL));
    EXPECT_FALSE(Report().OpenReportInBrowser(CAtlString(link.c_str()), REPORT_ALL));
    EXPECT_EQ(testenv::ReadFile(target), "keep");
    // Exactly one box for each of the three refused calls, all under the same title.
    EXPECT_EQ(titles, std::vector<QString>(3, QStringLiteral("Failed to write diagnostics report")));
}

}  // namespace
