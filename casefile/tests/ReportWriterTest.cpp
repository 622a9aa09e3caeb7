// The report file's exact bytes, and how the writer opens, refuses and
// reports failures, on real files in a private folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ReportWriter.h"
#include "ReportWriterTesting.h"
#include "TestEnv.h"

namespace {

// Thursday 5 March 2026, 14:00:00 UTC.
const time_t kFixedTime = 1772719200;

// Ends just before the caption text, so each expected section appends its caption, the closing
// tags, the rows and "</table><br>".
const std::string kSectionOpen =
    "<table summary=\"\" width=\"100%\" border=\"1\" cellspacing=\"0\" align=\"center\">"
    "<caption align=\"top\"><font size=\"5\" color=\"blue\">";

// Builds the one exact form a cell may take. Width is a whole percentage, and span is the number
// of columns covered.
std::string Cell(const char* align, int width, const char* colour, int span, const std::string& text) {
    return std::string("<td align=\"") + align + "\" width=\"" + std::to_string(width) + "%\" bgcolor=\"" + colour +
           "\" colspan=\"" + std::to_string(span) + "\">" + text + "</td>";
}

CReportEntry Row(std::vector<CAtlString> cells, int status = 0) {
    CReportEntry entry;
    entry.cells = std::move(cells);
    entry.status = status;
    return entry;
}

// Gives each test its own folder and report path, with time and zone pinned so that the date line
// in the header can be compared byte for byte.
class ReportWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed time is a UTC instant. In another zone the date line could name a different
        // hour or even a different day.
        setenv("TZ", "UTC", 1);
        ReportWriterTesting::SetClock([] { return kFixedTime; });
        dir = testenv::MakeTempDir("report");
        path = dir + "/report.html";
    }
    // Only the clock is put back, so later tests in the process do not inherit the fixed time. TZ
    // stays at UTC.
    void TearDown() override { ReportWriterTesting::SetClock(nullptr); }

    std::string dir, path;
};

// Column width is 100 / 3 = 33 in whole numbers, and the last cell of a short row takes the
// columns left over. With two cells, the second spans 3 - 1 = 2 columns at 66 percent. A lone cell
// spans 3 at 99. Such a stretched cell is centred, while a cell spanning one column is
// left-aligned.
TEST_F(ReportWriterTest, HeaderSectionAndFooterAreTheExactPieces) {
    CReportWriter writer(COrnexFilePath(CAtlString(path.c_str())));
    ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_WRITE));
    EXPECT_TRUE(writer.WriteHeader(L"Title \u00e9", L"Heading"));
    // Rows of 2, 3 and 1 cells make three columns; statuses 0 alternate white
    // and grey, a status-2 row is green and still counts for the alternation.
    std::vector<CReportEntry> rows = {
        Row({L"a", L"b"}),          Row({L"c", L"", L"e"}, 2), Row({L"f"}),
        Row({L"g", L"h"}, 1),       Row({L"i", L"j"}, 3),      Row({L"k", L"l"}, 4),
        Row({}),                    Row({L"<b>m</b>", L"n"}, 7),
    };
    EXPECT_TRUE(writer.WriteSection(rows, L"Caption"));
    // With no rows there are no columns to share the width, so only the table and caption are
    // written. The empty caption stays empty, unlike an empty title, heading or cell, which
    // becomes a non-breaking space.
    EXPECT_TRUE(writer.WriteSection({}, L""));
    EXPECT_TRUE(writer.WriteFooter());
    // Asked before Close, because a writer with no open file answers false.
    EXPECT_TRUE(writer.IsFileFinished());
    writer.Close();

    // Colours follow the row's position counted from 0. The status-0 rows at 0 and 2 are white,
    // and the status-7 row at 7 is grey as a status-0 row would be there. Status 1 at position 3
    // is white although that position is odd, and statuses 3 and 4 are red. A row without cells
    // still yields its tr pair and takes a position. Cell markup such as the b tags passes through
    // unchanged, and no line breaks separate the pieces.
    const std::string expected =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head>"
        "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"><title>Title \xc3\xa9</title></head>"
        "<body text=\"#000000\"><table summary=\"\" width=\"100%\" border=\"1\" cellspacing=\"0\" align=\"center\">"
        "<caption align=\"top\"><font size=\"5\" color=\"red\">Heading</font></caption>"
        "<tr><td align=\"center\" bgcolor=\"#80FF80\"><i>Status Summary Generated: Thursday, March 05  2026</i>"
        "</td></tr></table><br>" +
        kSectionOpen + "Caption</font></caption>" +
        "<tr>" + Cell("left", 33, "#FFFFFF", 1, "a") + Cell("center", 66, "#FFFFFF", 2, "b") + "</tr>" +
        "<tr>" + Cell("left", 33, "#80FF80", 1, "c") + Cell("left", 33, "#80FF80", 1, "&nbsp;") +
        Cell("left", 33, "#80FF80", 1, "e") + "</tr>" +
        "<tr>" + Cell("center", 99, "#FFFFFF", 3, "f") + "</tr>" +
        "<tr>" + Cell("left", 33, "#FFFFFF", 1, "g") + Cell("center", 66, "#FFFFFF", 2, "h") + "</tr>" +
        "<tr>" + Cell("left", 33, "#FF0000", 1, "i") + Cell("center", 66, "#FF0000", 2, "j") + "</tr>" +
        "<tr>" + Cell("left", 33, "#FF0000", 1, "k") + Cell("center", 66, "#FF0000", 2, "l") + "</tr>" +
        "<tr></tr>" +
        "<tr>" + Cell("left", 33, "#F0F0F0", 1, "<b>m</b>") + Cell("center", 66, "#F0F0F0", 2, "n") + "</tr>" +
        "</table><br>" + kSectionOpen + "</font></caption></table><br>" + "</body></html>";
    EXPECT_EQ(testenv::ReadFile(path), expected);
}

TEST_F(ReportWriterTest, EmptyTitleAndHeadingAreNonBreakingSpaces) {
    CReportWriter writer(COrnexFilePath(CAtlString(path.c_str())));
    ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_WRITE));
    EXPECT_TRUE(writer.WriteHeader(L"", L""));
    writer.Close();
    const std::string text = testenv::ReadFile(path);
    EXPECT_NE(text.find("<title>&nbsp;</title>"), std::string::npos);
    EXPECT_NE(text.find("color=\"red\">&nbsp;</font>"), std::string::npos);
    EXPECT_FALSE(CReportWriter(COrnexFilePath(CAtlString(path.c_str()))).IsFileFinished());  // not open
}

// The single column gets 100 / 1 = 100 percent. Its cell is also the last one in the row, but it
// spans just one column and so stays left-aligned.
TEST_F(ReportWriterTest, OneColumnSectionHasFullWidthCells) {
    CReportWriter writer(COrnexFilePath(CAtlString(path.c_str())));
    ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_WRITE));
    EXPECT_TRUE(writer.WriteSection({Row({L"x"}), Row({L"y"})}, L"One"));
    writer.Close();
    EXPECT_EQ(testenv::ReadFile(path), kSectionOpen + "One</font></caption><tr>" +
                                           Cell("left", 100, "#FFFFFF", 1, "x") + "</tr><tr>" +
                                           Cell("left", 100, "#F0F0F0", 1, "y") + "</tr></table><br>");
}

TEST_F(ReportWriterTest, ModesReopenAndFailures) {
    CReportWriter writer(COrnexFilePath(CAtlString(path.c_str())));
    // Must run before the first write, while the path does not exist yet. Reading does not create
    // the file, and each write call that follows has to fail without a stream.
    EXPECT_FALSE(writer.Open(CReportWriter::FILE_MODE_READ));  // missing file
    EXPECT_FALSE(writer.IsFileOpen());
    EXPECT_FALSE(writer.WriteLine(L"x"));
    EXPECT_FALSE(writer.WriteHeader(L"t", L"h"));
    EXPECT_FALSE(writer.WriteSection({Row({L"a"})}, L"c"));
    EXPECT_FALSE(writer.WriteFooter());
    // These values lie just outside the modes 0 to 2 that the link test goes through.
    EXPECT_FALSE(writer.Open(3));
    EXPECT_FALSE(writer.Open(-1));

    ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_WRITE));
    EXPECT_TRUE(writer.WriteLine(L"one"));
    ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_APPEND));  // closes the first, flushing it
    EXPECT_TRUE(writer.WriteLine(L"two"));
    writer.Close();
    // The joined text shows that append kept the earlier content and that WriteLine adds no line
    // break of its own.
    EXPECT_EQ(testenv::ReadFile(path), "onetwo");

    ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_READ));
    EXPECT_FALSE(writer.WriteLine(L"three"));  // read-only stream
    ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_WRITE));  // truncates
    writer.Close();
    EXPECT_EQ(testenv::ReadFile(path), "");

    // Open does not create missing parent folders. The path that was set remains readable after
    // the failure.
    writer.SetFilePath(COrnexFilePath(CAtlString((dir + "/missing/dir/r.html").c_str())));
    EXPECT_FALSE(writer.Open(CReportWriter::FILE_MODE_WRITE));
    EXPECT_EQ(std::string(CAtlStringA(writer.FilePath().GetFilePathString().GetString())), dir + "/missing/dir/r.html");
}

TEST_F(ReportWriterTest, NonAsciiPathIsOpenedByItsUtf8Name) {
    // The name is held as UTF-8 bytes and reading back uses those same bytes, so the file is found
    // only if the conversion to wide text and back is exact.
    const std::string name = dir + "/rapport \xc3\xa9t\xc3\xa9.html";
    CReportWriter writer(COrnexFilePath(CAtlString(name.c_str())));
    ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_WRITE));
    EXPECT_TRUE(writer.WriteFooter());
    writer.Close();
    EXPECT_EQ(testenv::ReadFile(name), "</body></html>");
}

// A link or a FIFO planted at the report's path is refused in every mode:
// the link's target is never written or truncated, and nothing blocks.
TEST_F(ReportWriterTest, LinksAndNonRegularFilesAreRefused) {
    const std::string target = dir + "/outside.txt";
    // The target exists and is a regular file, so following the link would succeed and the refusal
    // must come from the link itself.
    ASSERT_TRUE(testenv::WriteFile(target, "keep"));
    const std::string link = dir + "/link.html";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir + "/fifo.html";
    // A plain open of a FIFO waits for its other end, so a regression here may show up as a hang
    // instead of a failed check.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {link, fifo, dir}) {
        for (int mode : {0, 1, 2}) {
            CReportWriter writer(COrnexFilePath(CAtlString(p.c_str())));
            EXPECT_FALSE(writer.Open(mode)) << p << " mode " << mode;
            // A refused Open must also leave the writer without a stream.
            EXPECT_FALSE(writer.WriteLine(L"x"));
        }
    }
    EXPECT_EQ(testenv::ReadFile(target), "keep");
}

TEST_F(ReportWriterTest, DateLineNamesComeFromTheLocaleInUtf8) {
    // Only the C locales exist on a bare machine; both must give the same
    // English names, in a UTF-8 file.
    for (const char* name : {"C", "C.UTF-8"}) {
        ASSERT_NE(setlocale(LC_TIME, name), nullptr) << name;
        CReportWriter writer(COrnexFilePath(CAtlString(path.c_str())));
        // Write mode truncates, so the second pass cannot match the date line left by the first.
        ASSERT_TRUE(writer.Open(CReportWriter::FILE_MODE_WRITE));
        EXPECT_TRUE(writer.WriteHeader(L"t", L"h"));
        writer.Close();
        EXPECT_NE(testenv::ReadFile(path).find("<i>Status Summary Generated: Thursday, March 05  2026</i>"),
                  std::string::npos)
            << name;
    }
    // The locale belongs to the whole process, so it is set explicitly here for whatever runs
    // next.
    setlocale(LC_TIME, "C.UTF-8");
}

}  // namespace
