// The board diagnostics collector against the simulated board service: the
// per-board and tests sections it writes for the board models it knows, the
// judgements of the measurements, and what it writes with no boards.
#include <gtest/gtest.h>

#include "BoardSim.h"
#include "BoardSimWire.h"
#include "CasefileTestSupport.h"
#include "DiagnosticsReportClient.h"
#include "DiagnosticsReportClientTesting.h"
#include "ReportWriter.h"
#include "TestEnv.h"

#include <memory>

using namespace boardsim;
using casefiletest::ParseSections;
using casefiletest::Section;

namespace {

// Each fixture test scripts a simulated board service, lets a real CDiagnosticsReportClient query
// it, and compares the HTML it writes, parsed back into sections. AddBoards and the answer helpers
// only fill m_sim, so they come before Collect, which starts the service, queries, polls the
// records, writes the file and reads it into m_html. One test does these steps by hand so that it
// can change the board list between the query and the report. The tests at the end call the
// formatting and byte-reading functions directly, with no service.
const char* kWhite = "#FFFFFF";
const char* kGrey = "#F0F0F0";
// Green marks rows with a single cell: the headings inside a tests section and the USB hint for a
// Bluetooth board.
const char* kGreen = "#80FF80";
const char* kRed = "#FF0000";

// One board as a test describes it. Projected mode, mouse assist and hover are not fields here,
// because AddBoards derives them from the number; changing a board's number therefore changes
// those rows of its report too.
struct Board {
    int number;
    int model;
    // 0 and 13 both count as connected; a board with 4 or 7 is left out of the report.
    int status;
    bool usb;
    std::string port;
    std::string modelName;
    // The point count shown depends on the model as well: 1 gives 9 points on model 143, 4 on 159
    // and 162, and separate finger (9) and pen (36) rows on 167.
    int precision;
};

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set through a static call, so the value outlives this fixture; TearDown puts 1000 back
        // for whatever runs next in the process.
        DiagnosticsReportClientTesting::SetAnswerWaitMs(0);
        m_sim.reset(new CBoardSim());
        m_path = testenv::MakeTempDir("collector") + "/report.html";
    }
    void TearDown() override {
        // The client goes first, while its service is still running, and only then is the service
        // stopped.
        m_client.reset();
        m_sim->Stop();
        DiagnosticsReportClientTesting::SetAnswerWaitMs(1000);
    }

    // Replaces the whole board list on each call, so a test that adds a board later must name the
    // earlier ones again. Odd numbers are projected with mouse assist on, and only board 1 has
    // hover on, which lets a two-board test see both texts of those rows.
    void AddBoards(const std::vector<Board>& boards) {
        std::vector<SBoardSettings> list;
        for (const Board& b : boards) {
            SBoardSettings s;
            s.iBoardNumber = b.number;
            s.iStatus = b.status;
            s.ucModelNumber = static_cast<uint8_t>(b.model);
            s.iOrientationPrecision = b.precision;
            s.bProjected = b.number % 2 == 1;
            s.bMouseAssistOn = b.number % 2 == 1;
            s.iDoHover = b.number == 1 ? 1 : 2;
            list.push_back(s);
            // The replies are keyed by board number, so boards in the same list can differ in
            // connection, port and model name.
            m_sim->SetKeyedReplyInts(197, {b.number}, {b.usb ? 1 : 0});
            m_sim->SetKeyedReplyText(203, {b.number}, b.port);
            m_sim->SetKeyedReplyText(343, {b.number}, b.modelName);
            // This value and the 0x34 below appear together in the adapter row as "12(0x34)": both
            // in hexadecimal, the first without a prefix.
            m_sim->SetKeyedReplyInts(199, {b.number}, {0x12});
            m_sim->SetKeyedReplyInts(201, {b.number}, {0x34});
            m_sim->SetKeyedReplyInts(230, {10, b.number}, {b.number == 1 ? 1 : 0});
        }
        m_sim->SetBoards(list);
    }

    // Each event needs four numbers: target, part, and the two version values. Part 0 is the
    // bootloader, 2 the application and 3 the manufacturing firmware. All events answer the one
    // query in the order given, and that order matters for models that combine a target-4 message
    // with a later target-8 one.
    void Versions(int board, const std::vector<std::vector<int32_t>>& events) {
        std::vector<std::pair<int32_t, Bytes>> answer;
        for (const auto& e : events) answer.push_back({83, EncodeInts({board, e[0], e[1], e[2], e[3]})});
        m_sim->SetQueryAnswer(82, {board, 8}, answer);
    }
    // The bootloader and application checksums travel as integers and are shown in lower-case
    // hexadecimal with a trailing space (0x1F2 becomes "0x1f2 "); the manufacturing one is text in
    // a different message and is shown as sent.
    void Checksums(int board, int bootloader, int application, const std::string& manufacturing) {
        m_sim->SetQueryAnswer(84, {board, 8},
                              {{85, EncodeInts({board, 8, 0, bootloader})},
                               {85, EncodeInts({board, 8, 2, application})},
                               {303, EncodeVarData({SVarItem::Int32(board), SVarItem::Int32(8), SVarItem::Int32(3),
                                                    SVarItem::StringA(manufacturing)})}});
    }
    // The answer repeats board and parameter before the value. From the reports checked below, 9
    // is the board size, 0 to 2 the supplies, 3 to 6 with 33 and 34 the electrodes, 7, 8 and 35
    // the sheet resistances, and 10 the aspect ratio.
    void Parameter(int board, int parameter, double value) {
        m_sim->SetQueryAnswer(264, {board, parameter},
                              {{264, EncodeVarData({SVarItem::Int32(board), SVarItem::Int32(parameter),
                                                    SVarItem::Double(value)})}});
    }
    // A parameter left out of the list is never scripted, which is how a test gets a "Test failed"
    // row.
    void Parameters(int board, const std::vector<std::pair<int, double>>& values) {
        for (const auto& v : values) Parameter(board, v.first, v.second);
    }

    // Queries, waits until the condition on the records holds, then writes
    // the board part of the report and reads it back.
    std::vector<Section> Collect(const std::function<bool(CDiagnosticsReportClient&)>& answered) {
        // EXPECT rather than ASSERT, here and below: a fatal assertion returns without a value and
        // does not compile in a function that returns the sections.
        EXPECT_TRUE(m_sim->Start()) << m_sim->LastError();
        m_client.reset(new CDiagnosticsReportClient());
        m_client->QueryHardwareParameters();
        // Answers arrive after the query call, so the report must not be written before the slots
        // a test checks are filled. A time-out is recorded as a failure, but the report is still
        // written, which leaves its content for the later messages.
        EXPECT_TRUE(casefiletest::WaitFor([&] { return answered(*m_client); })) << "answers did not arrive";
        CReportWriter writer(COrnexFilePath(CAtlString(m_path.c_str())));
        m_client->PrepareReportFile(&writer);
        // Closed before the file is read back, so that the text below is the complete report.
        writer.Close();
        // Kept beside the parsed sections for checks on the raw text, such as the footer or
        // unescaped tags, and for failure messages.
        m_html = testenv::ReadFile(m_path);
        return ParseSections(m_html);
    }

    // A result slot starts as "Test failed", or empty in the case of the board size, so neither
    // counts as an answer. Both comparisons use one local record, not two separate reads that an
    // arriving answer could fall between.
    static bool Answered(CDiagnosticsReportClient& client, int board, int slot) {
        const CBoardDiagnosticsInfo info = client.GetRecord(board);
        return info.m_results[slot] != CAtlString(L"Test failed") && !info.m_results[slot].IsEmpty();
    }
    // "Not Available" is the start value of a firmware slot. A version the collector drops keeps
    // that text for good, so waiting on such a slot would run into the time-out.
    static bool FirmwareAnswered(CDiagnosticsReportClient& client, int board, int slot) {
        return client.GetRecord(board).m_firmware[slot] != CAtlString(L"Not Available");
    }

    std::unique_ptr<CBoardSim> m_sim;
    std::unique_ptr<CDiagnosticsReportClient> m_client;
    std::string m_path;
    std::string m_html;
};

// Takes the first cell of each row, headings included, and gives an empty label for a row without
// cells so that positions still match. Comparing the whole list checks the order and also that no
// extra row is present.
std::vector<std::string> Labels(const Section& section) {
    std::vector<std::string> labels;
    for (const auto& row : section.rows) labels.push_back(row.cells.empty() ? "" : row.cells[0]);
    return labels;
}

TEST_F(CollectorTest, Model143InRangeHasNoYRRowsAndNoRedRow) {
    AddBoards({{1, 143, 0, true, "USB Port 1", "VX410", 1}});
    // The second value is split into two 16-bit halves here: 1 with 0x00020003 reads as 1.2.3.0.
    Versions(1, {{8, 0, 1, 0x00020003}, {8, 2, 4, 0x00050006}, {8, 3, 7, 0x00080009}});
    Checksums(1, 0x1F2, 0xABC, "MFG-CHK");
    // The fractions are there to show truncation, not rounding: 77.9 becomes 77 inches and 400.7
    // becomes 400 ohms. The value 1 for parameter 10 selects the 16x9 heading.
    Parameters(1, {{9, 77.9}, {3, 1.0}, {5, 1.1}, {6, 1.2}, {4, 1.3}, {0, 5.0}, {1, 5.0}, {2, 3.3},
                   {10, 1}, {7, 400.7}, {8, 150}});
    const auto sections = Collect([](CDiagnosticsReportClient& c) { return Answered(c, 1, 11); });
    ASSERT_EQ(sections.size(), 2u) << m_html;

    const Section& board = sections[0];
    // The caption of a USB board names only its port; other boards get the longer form with the
    // board number and a closing colon.
    EXPECT_EQ(board.caption, "Connected\tUSB Port 1 Information");
    EXPECT_EQ(Labels(board), (std::vector<std::string>{
                                 "Hardware Model:", "Bootloader Firmware Version:", "Bootloader Firmware Checksum:",
                                 "Application Firmware Version:", "Application Firmware Checksum:",
                                 "Manufacturing Firmware Version:", "Manufacturing Firmware Checksum:",
                                 "ORNEX USB Adapter Version Number:", "Projected Mode:", "Mouse Assist:",
                                 "Double Click Assist:", "Hover:", "Orientation:"}));
    EXPECT_EQ(board.Value("Hardware Model:"), "VX410");
    EXPECT_EQ(board.Value("Bootloader Firmware Version:"), "1.2.3.0");
    EXPECT_EQ(board.Value("Bootloader Firmware Checksum:"), "0x1f2 ");
    EXPECT_EQ(board.Value("Application Firmware Version:"), "4.5.6.0");
    EXPECT_EQ(board.Value("Application Firmware Checksum:"), "0xabc ");
    EXPECT_EQ(board.Value("Manufacturing Firmware Version:"), "7.8.9.0");
    EXPECT_EQ(board.Value("Manufacturing Firmware Checksum:"), "MFG-CHK");
    EXPECT_EQ(board.Value("ORNEX USB Adapter Version Number:"), "12(0x34)");
    EXPECT_EQ(board.Value("Projected Mode:"), "Projected");
    EXPECT_EQ(board.Value("Mouse Assist:"), "On");
    EXPECT_EQ(board.Value("Double Click Assist:"), "On");
    EXPECT_EQ(board.Value("Hover:"), "On");
    EXPECT_EQ(board.Value("Orientation:"), "User Oriented (9 point)");

    const Section& tests = sections[1];
    EXPECT_EQ(tests.caption, "VX410 Specific Tests");
    EXPECT_EQ(Labels(tests), (std::vector<std::string>{"Board Size:", "Voltage Ranges", "X-:", "Y-:", "Y+:", "X+:",
                                                       "USB Power:", "PWR_IN:", "VDD:",
                                                       "Sheet Resistance Ranges ( aspect ratio is 16x9)", "X:",
                                                       "Y:"}));
    EXPECT_EQ(tests.Value("Board Size:"), "77 inches");
    EXPECT_EQ(tests.Value("X-:"), "is good at 1.00 V  (Range 0.00 - 3.66).");
    EXPECT_EQ(tests.Value("Y+:"), "is good at 1.20 V  (Range 0.00 - 3.66).");
    EXPECT_EQ(tests.Value("USB Power:"), "is good at 5.00 V  (Range 4.06 - 5.60).");
    EXPECT_EQ(tests.Value("PWR_IN:"), "is good at 5.00 V  (Range 3.66 - 7.75).");
    EXPECT_EQ(tests.Value("VDD:"), "is good at 3.30 V  (Range 2.95 - 3.66).");
    EXPECT_EQ(tests.Value("X:"), "is good at 400 ohms  (Range 314 - 617).");
    EXPECT_EQ(tests.Value("Y:"), "is good at 150 ohms  (Range 100 - 198).");
    // White and grey alternate by position in the whole table, and headings use up a position. Row
    // 1 is the "Voltage Ranges" heading, so X- at index 2 is white and Y- at index 3 is grey.
    for (size_t i = 0; i < tests.rows.size(); ++i) {
        const bool heading = tests.rows[i].cells.size() == 1;
        EXPECT_EQ(tests.rows[i].colour, heading ? kGreen : (i % 2 ? kGrey : kWhite)) << tests.rows[i].cells[0];
    }
    EXPECT_EQ(casefiletest::Count(m_html, "</body></html>"), 1);
}

TEST_F(CollectorTest, SplitBoardsJudgeTheirElectrodesAndSheets) {
    // Board 2 has status 13 and must still be reported. Its even number also gives it the opposite
    // projected and hover texts.
    AddBoards({{1, 152, 0, true, "USB A", "VXD410", 5}, {2, 154, 13, true, "USB B", "VX410 S", 3}});
    // Board 1 (152): X- at 3.70 V is out of range; USB power unanswered.
    Parameters(1, {{9, 88}, {3, 3.70}, {5, 0.5}, {6, 0.6}, {33, 0.7}, {34, 0.8}, {4, 0.9}, {1, 8.0}, {2, 3.0},
                   {10, 0}, {7, 301}, {8, 401}, {35, 250}});
    // Board 2 (154): split by its capability answer; aspect 2; no supply rows.
    m_sim->SetQueryAnswer(301, {2, 0}, {{302, EncodeInts({2, 0, 0})}});
    // The second item, 8, is the property value that takes the orientation row away.
    m_sim->SetKeyedReplyItems(353, {4, 154, 145},
                              {SVarItem::StringW(""), SVarItem::Int32(8), SVarItem::Boolean(false),
                               SVarItem::Float(0), SVarItem::Byte(0), SVarItem::Int16(0)});
    // 299 and 199 lie one below the lower limits of 300 and 200, so X and YR must fail.
    Parameters(2, {{9, 65}, {3, 1}, {5, 1}, {6, 1}, {33, 1}, {34, 1}, {4, 1}, {10, 2}, {7, 299}, {8, 400},
                   {35, 199}});
    // Both boards must be complete, since a single report describes them together.
    const auto sections = Collect([](CDiagnosticsReportClient& c) { return Answered(c, 1, 12) && Answered(c, 2, 12); });
    ASSERT_EQ(sections.size(), 4u) << m_html;

    EXPECT_EQ(sections[0].Value("Orientation:"), "User Oriented (80 point)");
    EXPECT_EQ(sections[0].Value("Projected Mode:"), "Projected");
    const Section& t152 = sections[1];
    EXPECT_EQ(t152.caption, "VXD410 Specific Tests");
    EXPECT_EQ(Labels(t152), (std::vector<std::string>{"Board Size:", "Voltage Ranges", "X-:", "YL-:", "YL+:", "YR-:",
                                                      "YR+:", "X+:", "USB Power:", "PWR_IN:", "VDD:",
                                                      "Sheet Resistance Ranges ( aspect ratio is 4x3)", "X:", "YL:",
                                                      "YR:"}));
    EXPECT_EQ(t152.Value("X-:"), "is OUT OF RANGE at 3.70 V  (Range 0.00 - 3.66).");
    EXPECT_EQ(t152.Find("X-:")->colour, kRed);
    // A missing answer is treated like a bad one: the row stays, says so, and turns red.
    EXPECT_EQ(t152.Value("USB Power:"), "Test failed");
    EXPECT_EQ(t152.Find("USB Power:")->colour, kRed);
    EXPECT_EQ(t152.Value("PWR_IN:"), "is OUT OF RANGE at 8.00 V  (Range 3.66 - 7.75).");
    // 301 sits just inside the lower limit of 300, while YL at 401 is just past its upper limit of
    // 400.
    EXPECT_EQ(t152.Value("X:"), "is good at 301 ohms  (Range 300 - 500).");
    EXPECT_EQ(t152.Value("YL:"), "is OUT OF RANGE at 401 ohms  (Range 200 - 400).");
    EXPECT_EQ(t152.Value("YR:"), "is good at 250 ohms  (Range 200 - 400).");
    // Red belongs to the single row that failed and must not spread to the other electrodes of the
    // board.
    EXPECT_NE(t152.Find("YR-:")->colour, kRed);

    // Device property 145 of model 154 is 8: no orientation row.
    EXPECT_EQ(sections[2].Find("Orientation:"), nullptr);
    EXPECT_EQ(sections[2].Value("Projected Mode:"), "Non-Projected");
    EXPECT_EQ(sections[2].Value("Hover:"), "Off");
    const Section& t154 = sections[3];
    // The caption follows the model number and not the name the service sent, which is "VX410 S"
    // for this board.
    EXPECT_EQ(t154.caption, "VX410 Specific Tests");
    EXPECT_EQ(Labels(t154), (std::vector<std::string>{"Board Size:", "Voltage Ranges", "X-:", "YL-:", "YL+:", "YR-:",
                                                      "YR+:", "X+:",
                                                      "Sheet Resistance Ranges ( aspect ratio is 16x10)", "X:", "YL:",
                                                      "YR:"}));
    EXPECT_EQ(t154.Value("X:"), "is OUT OF RANGE at 299 ohms  (Range 300 - 500).");
    EXPECT_EQ(t154.Value("YR:"), "is OUT OF RANGE at 199 ohms  (Range 200 - 400).");
}

TEST_F(CollectorTest, FirmwareTextsFollowTheModel) {
    AddBoards({{1, 159, 0, false, "COM3", "M159", 1},
               {2, 162, 0, true, "USB 162", "M162", 1},
               {3, 167, 0, true, "USB 167", "M167", 1},
               {4, 143, 0, false, "Bluetooth COM7", "VX410 BT", 12}});
    // 159: the pair of the target-4 message, then the target-8 message.
    Versions(1, {{4, 2, 3, 7}, {8, 2, 0x0102, 0x0304}, {8, 0, 1, 0x00020003}});
    // 162: target 4 gives "%d.%02d"; a later target-8 message uses that pair.
    Versions(2, {{4, 0, 2, 5}, {4, 2, 6, 9}, {8, 3, 0x0A0B, 0x0C0D}});
    // 167: two-part application version; the manufacturing part is normal.
    Versions(3, {{8, 2, 10, 20}, {8, 18, 30, 40}, {4, 0, 1, 2}, {8, 3, 1, 0x00020003}});
    // Board 4 has no version events, so the checksums are what the wait below can see of it.
    Checksums(4, 1, 2, "bt");
    const auto sections = Collect([](CDiagnosticsReportClient& c) {
        return FirmwareAnswered(c, 1, 2) && FirmwareAnswered(c, 2, 4) && FirmwareAnswered(c, 3, 4) &&
               FirmwareAnswered(c, 4, 5);
    });
    // Four board sections and one tests section: models 159, 162 and 167 have none, and board 4
    // gets only the hint.
    ASSERT_EQ(sections.size(), 5u) << m_html;

    EXPECT_EQ(sections[0].caption, "Connected ORNEX Board(1) on \tCOM3 Information:");
    EXPECT_EQ(sections[0].Find("ORNEX USB Adapter Version Number:"), nullptr);
    // 3.7 comes from the target-4 pair, and the bracketed part is the bytes of the two target-8
    // values: 0x0102 and 0x0304 give 1.2.3.4.
    EXPECT_EQ(sections[0].Value("Application Firmware Version:"), "3.7(1.2.3.4)");
    // The 3.7 is reused although that pair was sent for part 2. Only the low 16 bits of each value
    // are split here, so 0x00020003 contributes 0.3 and its upper half is not shown.
    EXPECT_EQ(sections[0].Value("Bootloader Firmware Version:"), "3.7(0.1.0.3)");
    EXPECT_EQ(sections[0].Value("Orientation:"), "User Oriented (4 point)");

    EXPECT_EQ(sections[1].Value("Bootloader Firmware Version:"), "2.05");
    EXPECT_EQ(sections[1].Value("Application Firmware Version:"), "6.09");
    // The pair in front is the latest target-4 one, 6 and 9, not the bootloader's 2 and 5.
    EXPECT_EQ(sections[1].Value("Manufacturing Firmware Version:"), "6.09(10.11.12.13)");
    EXPECT_EQ(sections[1].Value("Orientation:"), "User Oriented (4 point)");

    // Parts 2 and 18 each supply half of the version: 10.20, then 30.40.
    EXPECT_EQ(sections[2].Value("Application Firmware Version:"), "10.20.30.40");
    EXPECT_EQ(sections[2].Value("Bootloader Firmware Version:"), "Not Available");  // target 4 dropped
    EXPECT_EQ(sections[2].Value("Manufacturing Firmware Version:"), "1.2.3.0");
    EXPECT_EQ(sections[2].Value("Finger Orientation:"), "User Oriented (9 point)");
    EXPECT_EQ(sections[2].Value("Pen Orientation:"), "User Oriented (36 point)");
    // The finger and pen rows replace the single orientation row; they are not added to it.
    EXPECT_EQ(sections[2].Find("Orientation:"), nullptr);

    // Bluetooth: its board section (precision 12 gives 9 points), then the hint.
    EXPECT_EQ(sections[3].caption, "Connected ORNEX Board(4) on \tBluetooth COM7 Information:");
    EXPECT_EQ(sections[3].Value("Orientation:"), "User Oriented (9 point)");
    EXPECT_EQ(sections[4].caption, "VX410 Specific Tests");
    ASSERT_EQ(sections[4].rows.size(), 1u);
    EXPECT_EQ(sections[4].rows[0].cells, std::vector<std::string>{"Please use USB connection for diagnostic information"});
    EXPECT_EQ(sections[4].rows[0].colour, kGreen);
}

TEST_F(CollectorTest, HostileNamesFromTheServiceAreEscaped) {
    // The texts cover all five characters that need escaping in HTML, in the places a service text
    // can reach: caption, model name and, below, checksum.
    AddBoards({{1, 150, 0, true, "<img src=x onerror=alert(1)>\"'", "<script>alert(1)</script>&", 1},
               {2, 150, 0, false, "</td></tr><b>COM", "M", 1}});
    // Only board 1 gets checksums, so the wait looks at that board alone; board 2 is checked only
    // for its caption.
    Checksums(1, 1, 2, "<i>chk</i>");
    const auto sections = Collect([](CDiagnosticsReportClient& c) { return FirmwareAnswered(c, 1, 5); });
    ASSERT_EQ(sections.size(), 2u) << m_html;
    EXPECT_EQ(sections[0].caption, "Connected\t&lt;img src=x onerror=alert(1)&gt;&quot;&#39; Information");
    EXPECT_EQ(sections[0].Value("Hardware Model:"), "&lt;script&gt;alert(1)&lt;/script&gt;&amp;");
    EXPECT_EQ(sections[0].Value("Manufacturing Firmware Checksum:"), "&lt;i&gt;chk&lt;/i&gt;");
    EXPECT_EQ(sections[1].caption, "Connected ORNEX Board(2) on \t&lt;/td&gt;&lt;/tr&gt;&lt;b&gt;COM Information:");
    // Searches the raw file as well, so a tag slipping through in a place the parsed checks do not
    // look at is still found.
    EXPECT_EQ(m_html.find("<script>"), std::string::npos);
    EXPECT_EQ(m_html.find("<img"), std::string::npos);
}

// Boards are numbered by the service, not counted from 1: with boards 5 and
// 1 in the list (in that order) both are described, in board-number order;
// so is the highest number the walk reaches.
struct SNumbersCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its suite.
    const char* name;
    int first, second;  // in list order; `second` is the lower
    int firstStatus;
};
// Found by the test framework through the argument's type; without it a failing case would be
// printed as raw bytes.
void PrintTo(const SNumbersCase& c, std::ostream* os) { *os << c.name; }

class CollectorNumbersTest : public CollectorTest, public ::testing::WithParamInterface<SNumbersCase> {};

TEST_P(CollectorNumbersTest, EveryConnectedBoardIsReportedWhateverItsNumber) {
    const SNumbersCase& c = GetParam();
    const std::string high = std::to_string(c.first), low = std::to_string(c.second);
    // The higher number goes into the list first, so a report in list order would fail the caption
    // checks below.
    AddBoards({{c.first, 150, c.firstStatus, false, "COM" + high, "M" + high, 1},
               {c.second, 150, 0, false, "COM" + low, "M" + low, 1}});
    // Different texts per board show that an answer is stored under the board it belongs to.
    Checksums(c.first, 1, 2, "high");
    Checksums(c.second, 1, 2, "low");
    // Waits for both boards, because the order in which their answers arrive is not fixed.
    const auto sections = Collect([&c](CDiagnosticsReportClient& client) {
        return FirmwareAnswered(client, c.second, 5) && FirmwareAnswered(client, c.first, 5);
    });
    ASSERT_EQ(sections.size(), 2u) << m_html;
    EXPECT_EQ(sections[0].caption, "Connected ORNEX Board(" + low + ") on \tCOM" + low + " Information:");
    EXPECT_EQ(sections[0].Value("Manufacturing Firmware Checksum:"), "low");
    EXPECT_EQ(sections[1].caption, "Connected ORNEX Board(" + high + ") on \tCOM" + high + " Information:");
    EXPECT_EQ(sections[1].Value("Hardware Model:"), "M" + high);
    EXPECT_EQ(sections[1].Value("Manufacturing Firmware Checksum:"), "high");
}

INSTANTIATE_TEST_SUITE_P(Numbers, CollectorNumbersTest,
                         ::testing::Values(SNumbersCase{"FiveThenOne", 5, 1, 13}, SNumbersCase{"HighestThenOne", 255, 1, 0}),
                         [](const ::testing::TestParamInfo<SNumbersCase>& info) { return std::string(info.param.name); });

// The board size at both ends of the int range and just past them: shown
// while it truncates to an int, not available beyond.
struct SBoardSizeCase {
    const char* name;
    // A double holds these values with their fraction, so 2147483647.9 really is tested as a
    // number above the largest int that still truncates to it.
    double value;
    const char* shown;
};
void PrintTo(const SBoardSizeCase& c, std::ostream* os) { *os << c.name; }

class CollectorBoardSizeTest : public CollectorTest, public ::testing::WithParamInterface<SBoardSizeCase> {};

TEST_P(CollectorBoardSizeTest, IsShownOnlyWhileItFitsAnInt) {
    AddBoards({{1, 143, 0, true, "USB Port 1", "VX410", 1}});
    // Only the size varies. The other parameters are answered so that the wait on slot 11 can end.
    Parameters(1, {{9, GetParam().value}, {3, 1.0}, {5, 1.1}, {6, 1.2}, {4, 1.3}, {0, 5.0}, {1, 5.0}, {2, 3.3},
                   {10, 1.0}, {7, 1.0}, {8, 150}});
    const auto sections = Collect([](CDiagnosticsReportClient& c) { return Answered(c, 1, 11); });
    ASSERT_EQ(sections.size(), 2u) << m_html;
    EXPECT_EQ(sections[1].Value("Board Size:"), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Edges, CollectorBoardSizeTest,
                         ::testing::Values(SBoardSizeCase{"LargestInt", 2147483647.9, "2147483647 inches"},
                                           SBoardSizeCase{"JustPastTheLargest", 2147483648.0, "Not Available"},
                                           SBoardSizeCase{"SmallestInt", -2147483648.9, "-2147483648 inches"},
                                           SBoardSizeCase{"JustPastTheSmallest", -2147483649.0, "Not Available"}),
                         [](const ::testing::TestParamInfo<SBoardSizeCase>& info) { return std::string(info.param.name); });

class CollectorNoBoardTest : public CollectorTest, public ::testing::WithParamInterface<int> {};

// No board at all (-1), or only a board whose status is neither 0 nor 13.
TEST_P(CollectorNoBoardTest, GivesTheNoBoardsSectionThenTheFooter) {
    // The statuses 4 and 7 come with a complete board, so nothing but the status can be the reason
    // it is left out.
    if (GetParam() >= 0) AddBoards({{1, 143, GetParam(), true, "USB", "VX410", 1}});
    // There is no connected board whose record could fill, so the condition holds at once.
    const auto sections = Collect([](CDiagnosticsReportClient&) { return true; });
    ASSERT_EQ(sections.size(), 1u) << m_html;
    EXPECT_EQ(sections[0].caption, "No Connected Boards Detected");
    EXPECT_TRUE(sections[0].rows.empty());
    // The expected ending is 26 characters long, and the two numbers must change together. A
    // report shorter than that would make the subtraction wrap and substr throw, but the caption
    // checked above already makes it longer.
    EXPECT_EQ(m_html.substr(m_html.size() - 26), "</table><br></body></html>");
}

INSTANTIATE_TEST_SUITE_P(Statuses, CollectorNoBoardTest, ::testing::Values(-1, 4, 7));

// Board 2 is in the list but was never queried, so its rows show what a record holds before any
// answer.
TEST_F(CollectorTest, ABoardWithoutARecordGetsTheStartValues) {
    AddBoards({{1, 150, 0, true, "USB", "M", 1}});
    ASSERT_TRUE(m_sim->Start()) << m_sim->LastError();
    m_client.reset(new CDiagnosticsReportClient());
    m_client->QueryHardwareParameters();
    // A second board appears after the records were made.
    AddBoards({{1, 150, 0, true, "USB", "M", 1}, {2, 143, 0, true, "USB 2", "VX410", 1}});
    m_sim->PushBoardList();
    CReportWriter writer(COrnexFilePath(CAtlString(m_path.c_str())));
    m_client->PrepareReportFile(&writer);
    writer.Close();
    m_html = testenv::ReadFile(m_path);
    const auto sections = ParseSections(m_html);
    // One section for board 1, whose model 150 has no tests section, and two for board 2.
    ASSERT_EQ(sections.size(), 3u) << m_html;
    EXPECT_EQ(sections[1].Value("Bootloader Firmware Version:"), "Not Available");
    EXPECT_EQ(sections[2].Value("X-:"), "Test failed");
    EXPECT_EQ(sections[2].Find("X-:")->colour, kRed);
    // The size starts empty, unlike the measurements, and an empty value is written as a
    // non-breaking space.
    EXPECT_EQ(sections[2].Value("Board Size:"), "&nbsp;");
}

TEST(CollectorTexts, ReportsJudgeAtTheLimits) {
    struct Case {
        double value;
        bool voltage;
        const wchar_t* expected;
    } cases[] = {
        {3.6623, true, L"is good at 3.66 V  (Range 0.00 - 3.66)."},
        {3.6624, true, L"is OUT OF RANGE at 3.66 V  (Range 0.00 - 3.66)."},
        {-0.01, true, L"is OUT OF RANGE at -0.01 V  (Range 0.00 - 3.66)."},
        {500.9, false, L"is good at 500 ohms  (Range 300 - 500)."},
        {299.99, false, L"is OUT OF RANGE at 299 ohms  (Range 300 - 500)."},
    };
    for (const Case& c : cases) {
        // The cast makes 3.6623 the same float as the limit 3.6623f; compared as a double it could
        // fall on either side of it.
        const CAtlString text =
            c.voltage ? CDiagnosticsReportClient::PrepareVoltageReport(static_cast<float>(c.value), L"X-", 0.0f, 3.6623f)
                      : CDiagnosticsReportClient::PrepareResistanceReport(c.value, L"X", 300, 500);
        EXPECT_STREQ(text.GetString(), c.expected);
    }
    // The flag selects the names of a split board: electrode 1 is YL- there, while electrode 2 of
    // an unsplit board is plain Y+.
    EXPECT_STREQ(CDiagnosticsReportClient::GetElectrodeVoltageReportString(1, true).GetString(), L"YL-");
    EXPECT_STREQ(CDiagnosticsReportClient::GetElectrodeVoltageReportString(2, false).GetString(), L"Y+");
}

// Offsets count bytes and need no alignment. The float starts at byte 2, where 3F C0 00 00 is 1.5,
// and the short at byte 6, FF FE, must come out signed as -2 and not as 65534.
TEST(CollectorTexts, BigEndianReaders) {
    const unsigned char buffer[] = {0x12, 0x34, 0x3F, 0xC0, 0x00, 0x00, 0xFF, 0xFE};
    EXPECT_EQ(GetShort(0, buffer), 0x1234);
    EXPECT_EQ(GetShort(6, buffer), -2);
    EXPECT_EQ(GetIntFromBuff(buffer), 0x12343FC0);
    EXPECT_FLOAT_EQ(GetFloat(2, buffer), 1.5f);
}

}  // namespace
