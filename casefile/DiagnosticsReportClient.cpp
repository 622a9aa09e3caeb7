/*
 * Gathers what the board service says about each board and turns it into report sections.
 * QueryHardwareParameters finds the boards, creates a record for each and sends requests, whose
 * answers reach the On... handlers and are stored as finished text. PrepareReportFile later
 * appends sections made from copies of those records and from further direct questions. The
 * records are shared under m_csRecords, and an answer for a board without a record is dropped. The
 * first question found unanswered sets m_bServiceSilent, which stops further questions through Ask
 * until the next query clears it.
 */
#include "DiagnosticsReportClient.h"
#include "DiagnosticsReportClientTesting.h"

#include "ReportText.h"
#include "ReportWriter.h"
#include "VXSDK2.h"
#include "VXSDK3.h"
#include "VXSDKShutdown.h"

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Atomic because a test may set it while a query reads it. The wait happens once per query, after
// the requests for all boards, not once per board.
std::atomic<int> g_answerWaitMs{1000};

const int kTargetAll = 8;
const int kTargetMain = 4;

// Upper limit for the six electrode voltages; their lower limit is 0.
const float kElectrodeMax = 3.6623f;

const CAtlString kNotAvailable(L"Not Available");
// The heading of a report whose service is there but did not answer.
const wchar_t* const kNoAnswerHeading = L"The Board Service Did Not Answer";
// The status of a request that got no answer.
const int kNoAnswer = -2;

// Whether the value truncates to an int: anything else (NaN included) would
// be converted with undefined behaviour.
bool TruncatesToInt(double value) { return value > -2147483649.0 && value < 2147483648.0; }

// Whether the value converts to a float: a finite value beyond the float
// range would be converted with undefined behaviour.
bool ConvertsToFloat(double value) { return !std::isfinite(value) || std::fabs(value) <= FLT_MAX; }

bool IsOneOf(int value, std::initializer_list<int> values) {
    for (int v : values)
        if (v == value) return true;
    return false;
}

// The arguments go through C varargs, so strings must be passed as wide character pointers
// (GetString()), not as CAtlString objects.
CAtlString Text(const wchar_t* format, ...) {
    CAtlString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    return text;
}

// The status travels with the row to the writer: 0 is a plain row, 2 a heading or hint, and 4 a
// bad test result.
CReportEntry Row(const CAtlString& label, const CAtlString& value, int status = 0) {
    CReportEntry entry;
    entry.cells.push_back(label);
    entry.cells.push_back(value);
    entry.status = status;
    return entry;
}

CReportEntry Heading(const CAtlString& text) {
    CReportEntry entry;
    entry.cells.push_back(text);
    entry.status = 2;
    return entry;
}

CReportEntry ResultRow(const CAtlString& label, const CAtlString& value) {
    // The verdict is read back from the text, so these words must match those in
    // PrepareVoltageReport, PrepareResistanceReport and the record's initial "Test failed". "Not
    // Available" matches neither and stays a plain row.
    const bool bad = value.Find(L"OUT OF RANGE") >= 0 || value.Find(L"failed") >= 0;
    return Row(label, value, bad ? 4 : 0);
}

const char* OnOff(bool on) { return on ? "On" : "Off"; }

// Sheet-resistance ranges in ohms: for split boards, then by aspect code
// 1 (16x9), 0 (4x3) and any other.
struct SheetRange {
    // Each pair is a minimum and a maximum, both inclusive. A Y value of 150 ohms is good on a
    // wide board (100 to 198) but out of range on a split one (200 to 400).
    int split[2], wide[2], square[2], other[2];
};
const SheetRange kXSheet = {{300, 500}, {314, 617}, {240, 533}, {288, 480}};
const SheetRange kYSheet = {{200, 400}, {100, 198}, {135, 263}, {113, 188}};

// Orientation points by precision, for precisions 0 to 8.
const int kOrientA[9] = {2, 3, 5, 0, 0, 8, 0, 4, 5};
// The point count is the product of both tables: precision 2 gives 5 * 4 = 20. Precisions 3, 4 and
// 6 hold zeros, which the caller turns into 9 points.
const int kOrientB[9] = {2, 3, 4, 0, 0, 10, 0, 3, 3};

// ask runs the run's blocking requests (CDiagnosticsReportClient::Ask).
void AddOrientationRows(std::vector<CReportEntry>& rows, CVXSDK3BoardSettings& settings, int board, int model,
                        const std::function<int(const std::function<int()>&)>& ask) {
    _VXSDK_DEVICE_PROPERTY property;
    const int status = ask([&] { return settings.VXSDKGetDeviceProperty(4, model, 145, property); });
    // Freed before the early return below, so the string is released on both ways out; only iValue
    // is used after this.
    delete[] property.pszValue;
    if (status == 0 && property.iValue == 8) return;

    int points = 9;
    int precision = 0;
    // The range test protects the two nine-entry tables. A failed call or a precision outside 0 to
    // 8 keeps the default of 9 points.
    if (settings.VXSDKGetBoardOrientationPrecision(board, precision) == 0 && precision >= 0 && precision < 9) {
        points = kOrientA[precision] * kOrientB[precision];
        if (points == 0) points = 9;
    }
    // These models show 4 points whatever the precision answer was, so this has to come after the
    // table lookup.
    if (model == 142 || (model >= 159 && model <= 162)) points = 4;
    if (model == 167 && points == 9) {
        rows.push_back(Row(L"Finger Orientation:", Text(L"User Oriented (%d point)", 9)));
        rows.push_back(Row(L"Pen Orientation:", Text(L"User Oriented (%d point)", 36)));
        return;
    }
    rows.push_back(Row(L"Orientation:", Text(L"User Oriented (%d point)", points)));
}

void AddTestsSection(CReportWriter* writer, int model, const CAtlString& portName,
                     const CBoardDiagnosticsInfo& info) {
    const CAtlString caption = model == 152 ? L"VXD410 Specific Tests" : L"VX410 Specific Tests";
    std::vector<CReportEntry> rows;
    // Over Bluetooth the section holds just a hint to use USB, even if test results were recorded.
    if (portName.Find(L"Bluetooth") >= 0) {
        CReportEntry hint;
        hint.cells.push_back(L"Please use USB connection for diagnostic information");
        hint.status = 2;
        rows.push_back(hint);
        writer->WriteSection(rows, caption);
        return;
    }
    // The slot numbers are those OnGetHardwareParameter writes: 0 to 5 electrodes, 6 to 8
    // supplies, 9 aspect, 10 to 12 sheet resistance, 13 board size. Change both places together.
    const CAtlString* r = info.m_results;
    rows.push_back(ResultRow(L"Board Size:", r[13]));
    rows.push_back(Heading(L"Voltage Ranges"));
    rows.push_back(ResultRow(L"X-:", r[0]));
    // Model 143 has one Y pair. Parameters 33, 34 and 35 are not requested for it, so slots 4, 5
    // and 12 have no answer to show.
    if (model == 143) {
        rows.push_back(ResultRow(L"Y-:", r[1]));
        rows.push_back(ResultRow(L"Y+:", r[2]));
    } else {
        rows.push_back(ResultRow(L"YL-:", r[1]));
        rows.push_back(ResultRow(L"YL+:", r[2]));
        rows.push_back(ResultRow(L"YR-:", r[4]));
        rows.push_back(ResultRow(L"YR+:", r[5]));
    }
    rows.push_back(ResultRow(L"X+:", r[3]));
    // The query does not request parameters 0, 1 and 2 for model 154; these rows would show "Test
    // failed" for tests that were not run.
    if (model != 154) {
        rows.push_back(ResultRow(L"USB Power:", r[6]));
        rows.push_back(ResultRow(L"PWR_IN:", r[7]));
        rows.push_back(ResultRow(L"VDD:", r[8]));
    }
    rows.push_back(Heading(Text(L"Sheet Resistance Ranges ( aspect ratio is %s)", r[9].GetString())));
    rows.push_back(ResultRow(L"X:", r[10]));
    if (model == 143) {
        rows.push_back(ResultRow(L"Y:", r[11]));
    } else {
        rows.push_back(ResultRow(L"YL:", r[11]));
        rows.push_back(ResultRow(L"YR:", r[12]));
    }
    writer->WriteSection(rows, caption);
}

}  // namespace

void DiagnosticsReportClientTesting::SetAnswerWaitMs(int milliseconds) { g_answerWaitMs = milliseconds; }

CBoardDiagnosticsInfo::CBoardDiagnosticsInfo() {
    // A test whose answer does not arrive keeps this text, and ResultRow then marks it as bad.
    // Unanswered firmware slots read as not available instead.
    for (int i = 0; i <= 10; ++i) m_results[i] = L"Test failed";
    for (CAtlString& slot : m_firmware) slot = kNotAvailable;
}

CDiagnosticsReportClient::CDiagnosticsReportClient() = default;

CDiagnosticsReportClient::~CDiagnosticsReportClient() { ReleaseSDK(); }

void CDiagnosticsReportClient::ReleaseSDK() {
    // The engine's last flush is a question too: after a silent service it
    // would only wait out its time-out once more. Its one-way messages are
    // still handed to the socket.
    if (m_bServiceSilent && (m_pDiag || m_pAdvanced)) VXSDKShutdownAll(0);
    // Both handlers are detached before either object is destroyed, so that its teardown does not
    // call back into this collector.
    if (m_pDiag) m_pDiag->SetEventHandler(nullptr);
    if (m_pAdvanced) m_pAdvanced->SetEventHandler(nullptr);
    m_pDiag.reset();
    m_pAdvanced.reset();
}

// The caller must hold m_csRecords for as long as it uses the pointer, since a new query clears
// the map. Null means the board is unknown.
CBoardDiagnosticsInfo* CDiagnosticsReportClient::RecordLocked(int board) {
    const auto found = m_records.find(board);
    return found == m_records.end() ? nullptr : &found->second;
}

CBoardDiagnosticsInfo CDiagnosticsReportClient::GetRecord(int board) const {
    std::lock_guard<std::mutex> lock(m_csRecords);
    const auto found = m_records.find(board);
    // Returns a copy, so the caller can work without the lock. An unknown board yields a fresh
    // record with the initial texts.
    return found == m_records.end() ? CBoardDiagnosticsInfo() : found->second;
}

std::vector<int> CDiagnosticsReportClient::CachedBoardNumbers(int count, const std::function<int(int)>& status,
                                                              const std::function<int(int)>& model) {
    const int kMaxBoardNumber = 255;
    const int kStatusAbsent = 4;
    std::vector<int> numbers;
    // Stops once count boards are found. With count 2 and boards at 0 and 3, numbers 1 and 2 are
    // passed over and the result is {0, 3}. A count of 0 or less gives an empty list.
    for (int board = 0; board <= kMaxBoardNumber && static_cast<int>(numbers.size()) < count; ++board) {
        // Both signs are needed to skip a number: a board with status 4 but a known model is still
        // listed.
        if (status(board) == kStatusAbsent && model(board) == 0) continue;
        numbers.push_back(board);
    }
    return numbers;
}

int CDiagnosticsReportClient::Ask(const std::function<int()>& request) {
    if (m_bServiceSilent) return kNoAnswer;
    const int status = request();
    // Only -2 means silence. Other error codes go back to the caller and leave later questions
    // allowed.
    if (status == kNoAnswer) m_bServiceSilent = true;
    return status;
}

void CDiagnosticsReportClient::QueryHardwareParameters() {
    // Each query gives the service a new chance, even if the previous run found it silent.
    m_bServiceSilent = false;
    if (!m_pDiag) {
        m_pDiag.reset(new CVXSDK2Diag(nullptr));
        m_pDiag->SetEventHandler(static_cast<CVXSDK2DiagEventHandler*>(this));
    }
    if (!m_pAdvanced) {
        m_pAdvanced.reset(new CVXSDK2Advanced(nullptr));
        m_pAdvanced->SetEventHandler(static_cast<CVXSDK2AdvancedEventHandler*>(this));
    }

    std::unique_ptr<CVXSDK3> sdk3(new CVXSDK3());
    int count = 0;
    if (sdk3->VXSDKGetBoardCount(count) != 0 || count < 0) count = 0;
    // The service is there but did not give its board list: no board is
    // known, and nothing more is asked.
    if (sdk3->VXSDKIsServiceSilent()) {
        m_bServiceSilent = true;
        count = 0;
    }
    // The model numbers come from the list just answered: asking the
    // shared engine would be one more question (its own board list) that a
    // service gone silent would leave unanswered.
    std::vector<int> boards;
    std::map<int, int> models;
    {
        // The inner block ends the life of advanced, which refers to *sdk3, before sdk3 is reset
        // at the end of the method.
        CVXSDK3Advanced advanced(*sdk3);
        const auto modelOf = [&](int board) {
            unsigned char model = 0;
            advanced.VXSDKGetBoardModelNumber(board, model);
            return static_cast<int>(model);
        };
        boards = CachedBoardNumbers(
            count, [&](int board) { return advanced.VXSDKGetBoardStatus(board); }, modelOf);
        for (int board : boards) models[board] = modelOf(board);
    }
    {
        std::lock_guard<std::mutex> lock(m_csRecords);
        // The records must exist before the first request goes out, because the handlers drop
        // answers for boards they cannot find.
        m_records.clear();
        for (int board : boards) m_records[board] = CBoardDiagnosticsInfo();
    }

    for (int board : boards) {
        const int model = models[board];
        {
            // The lock covers only the record and is released before the requests below: the
            // handlers take the same mutex, which is not recursive.
            std::lock_guard<std::mutex> lock(m_csRecords);
            CBoardDiagnosticsInfo* info = RecordLocked(board);
            if (info) {
                // Stored before the requests because the handlers choose version formats and
                // ranges by model. Model 152 is split from the start; model 154 becomes split
                // through its capability answer.
                info->m_iModel = model;
                if (model == 152) info->m_bSplit = 1;
            }
        }
        m_pDiag->VXTavoGetFwVersions(board, kTargetAll);
        m_pDiag->VXTavoGetFwChecksums(board, kTargetAll);
        if (model == 154) m_pAdvanced->VXSDKGetBoardCapabilities(board, 0);
        // The same three models get a tests section in WriteBoardSections; for others the firmware
        // requests are enough.
        if (model != 143 && model != 152 && model != 154) continue;

        // The order matters: 10 (aspect) comes before 7 and 8, whose limits depend on it. Model
        // 143 is asked 9, 3, 5, 6, 4, 0, 1, 2, 10, 7, 8; model 154 is asked 9, 3, 5, 6, 33, 34, 4,
        // 10, 7, 8, 35.
        std::vector<int> parameters = {9, 3, 5, 6};
        if (model != 143) parameters.insert(parameters.end(), {33, 34});
        parameters.push_back(4);
        if (model != 154) parameters.insert(parameters.end(), {0, 1, 2});
        parameters.insert(parameters.end(), {10, 7, 8});
        if (model != 143) parameters.push_back(35);
        for (int parameter : parameters) m_pDiag->VXSDKGetHardwareParameter(board, parameter);
    }

    // A silent service sends no answers to wait for.
    if (!m_bServiceSilent) std::this_thread::sleep_for(std::chrono::milliseconds(g_answerWaitMs.load()));
    sdk3.reset();
}

void CDiagnosticsReportClient::SetFirmwareInfo(int board, int slot, const CAtlString& text) {
    // An invalid slot is ignored, as is an unknown board below, so handlers can pass on answers
    // unchecked.
    if (slot < 0 || slot >= FIRMWARE_SLOTS) return;
    std::lock_guard<std::mutex> lock(m_csRecords);
    if (CBoardDiagnosticsInfo* info = RecordLocked(board)) info->m_firmware[slot] = text;
}

namespace {
int ChecksumSlot(unsigned char part) {
    if (part == 0) return FIRMWARE_BOOTLOADER_CHECKSUM;
    if (part == 3) return FIRMWARE_MANUFACTURING_CHECKSUM;
    // Parts other than 0 and 3 count as application firmware, unlike in OnTavoFwVersions, where
    // unlisted parts are dropped.
    return FIRMWARE_APPLICATION_CHECKSUM;
}
}  // namespace

void CDiagnosticsReportClient::OnTavoFwChecksums(int board, TAVO_TARGET, unsigned char part, unsigned long checksum) {
    SetFirmwareInfo(board, ChecksumSlot(part), Text(L"0x%lx ", checksum));
}

void CDiagnosticsReportClient::OnFirmwareChecksumsA(int board, TAVO_TARGET, unsigned char part, char* text) {
    // Uses the same slots as the numeric checksum handler, so whichever answer arrives last is the
    // one reported.
    SetFirmwareInfo(board, ChecksumSlot(part), CAtlString(text));
}

void CDiagnosticsReportClient::OnTavoFwVersions(int board, TAVO_TARGET target, unsigned char part, int high,
                                                int low) {
    std::lock_guard<std::mutex> lock(m_csRecords);
    CBoardDiagnosticsInfo* info = RecordLocked(board);
    if (!info) return;
    const int m = info->m_iModel;
    CAtlString text = Text(L"%d.%d.%d.0", high, (low >> 16) & 0xFF, low & 0xFF);

    if (part == 0 || part == 2 || part == 3) {
        const bool twoPart = IsOneOf(m, {153, 157, 165, 168, 172}) || (IsOneOf(m, {169, 170}) && part == 2) ||
                             (m == 167 && part != 3) || (m == 175 && part != 3) || (m == 171 && part == 2);
        if (twoPart) {
            if (target != kTargetAll) return;
            // One pair serves all boards and parts, so the second answer has to follow its first
            // before another pair is stored.
            m_iVersionHigh = high;
            m_iVersionLow = low;
            text = Text(L"%d.%d.0.0", high, low);
        } else if (m == 159 || m == 162) {
            // Model 162 pads the second number to two digits: 4 and 7 give "4.07", where model 159
            // gives "4.7".
            const wchar_t* pair = m == 162 ? L"%d.%02d" : L"%d.%d";
            if (target == kTargetMain) {
                m_iVersionHigh = high;
                m_iVersionLow = low;
                text = Text(pair, high, low);
            } else {
                text = Text(pair, m_iVersionHigh, m_iVersionLow);
                text += Text(L"(%d.%d.%d.%d)", (high >> 8) & 0xFF, high & 0xFF, (low >> 8) & 0xFF, low & 0xFF);
            }
        } else {
            text = Text(L"%d.%d.%d.0", high & 0xFFFF, low / 65536, low & 0xFFFF);
        }
    } else if (part == 16 || part == 18 || part == 19) {
        if (IsOneOf(m, {153, 157, 165, 167, 168, 169, 170, 171, 172, 175})) {
            if (target != kTargetAll) return;
            text = Text(L"%d.%d.%d.%d", m_iVersionHigh, m_iVersionLow, high, low);
        }
    }

    // A part that maps to no slot leaves -1 and the text is discarded.
    int slot = -1;
    if (part == 0 || part == 16) slot = FIRMWARE_BOOTLOADER_VERSION;
    else if (part == 3 || part == 19) slot = FIRMWARE_MANUFACTURING_VERSION;
    else if (part == 2 || part == 18) slot = FIRMWARE_APPLICATION_VERSION;
    if (slot >= 0) info->m_firmware[slot] = text;
}

void CDiagnosticsReportClient::OnBoardCapabilities(int board, VXSDK_BOARD_CAPABILITIES capability, int value) {
    // Only the answer 0 to capability 0 marks a split board, and only for model 154; other answers
    // leave the flag as it was.
    if (capability != 0 || value != 0) return;
    std::lock_guard<std::mutex> lock(m_csRecords);
    CBoardDiagnosticsInfo* info = RecordLocked(board);
    if (info && info->m_iModel == 154) info->m_bSplit = 1;
}

CAtlString CDiagnosticsReportClient::GetElectrodeVoltageReportString(int test, bool split) {
    switch (test) {
    case TORMEL_X_MINUS: return L"X-";
    case TORMEL_Y_MINUS: return split ? L"YL-" : L"Y-";
    case TORMEL_Y_PLUS: return split ? L"YL+" : L"Y+";
    case TORMEL_X_PLUS: return L"X+";
    case TORMEL_YR_MINUS: return L"YR-";
    case TORMEL_YR_PLUS: return L"YR+";
    default: return CAtlString();
    }
}

CAtlString CDiagnosticsReportClient::PrepareVoltageReport(float value, const CAtlString&, float min, float max) {
    // The unrounded value is compared, so 2.953 V against a minimum of 2.9544 is out of range
    // although both print as 2.95. A NaN fails both comparisons and is out of range too.
    const bool good = min <= value && value <= max;
    return Text(L"is %s at %.02f V  (Range %.02f - %.02f).", good ? L"good" : L"OUT OF RANGE",
                static_cast<double>(value), static_cast<double>(min), static_cast<double>(max));
}

CAtlString CDiagnosticsReportClient::PrepareResistanceReport(double value, const CAtlString&, int min, int max) {
    if (!TruncatesToInt(value)) return kNotAvailable;
    // The fraction is cut off before the comparison, so 617.9 ohms counts as 617 and still passes
    // a maximum of 617.
    const int ohms = static_cast<int>(value);
    const bool good = min <= ohms && ohms <= max;
    return Text(L"is %s at %d ohms  (Range %d - %d).", good ? L"good" : L"OUT OF RANGE", ohms, min, max);
}

namespace {
CAtlString SheetReport(double value, const wchar_t* name, const SheetRange& range, bool split, int aspect) {
    // Split wins over the aspect code. A code other than 1 or 0, including the -1 stored for an
    // unusable answer, takes the last pair.
    const int* limits = split ? range.split : aspect == 1 ? range.wide : aspect == 0 ? range.square : range.other;
    return CDiagnosticsReportClient::PrepareResistanceReport(value, name, limits[0], limits[1]);
}
}  // namespace

void CDiagnosticsReportClient::OnGetHardwareParameter(int board, _VXSDK_HARDWARE_PARAMETER parameter, double value) {
    std::lock_guard<std::mutex> lock(m_csRecords);
    CBoardDiagnosticsInfo* info = RecordLocked(board);
    if (!info) return;
    bool split = info->m_bSplit != 0;
    // Model 154 uses the split limits for its sheet resistances even when its capability answer
    // has not set the flag.
    if ((parameter == 7 || parameter == 8 || parameter == 35) && info->m_iModel == 154) split = true;
    auto voltage = [&](int slot, float min, float max, const CAtlString& name) {
        info->m_results[slot] =
            ConvertsToFloat(value) ? PrepareVoltageReport(static_cast<float>(value), name, min, max) : kNotAvailable;
    };
    auto electrode = [&](int slot, int test) {
        voltage(slot, 0.0f, kElectrodeMax, GetElectrodeVoltageReportString(test, split));
    };
    switch (parameter) {
    case 0: voltage(6, 4.0581f, 5.6023f, L"USB Power"); break;
    case 1: voltage(7, 3.657f, 7.7503f, L"PWR_IN"); break;
    case 2: voltage(8, 2.9544f, 3.6623f, L"VDD"); break;
    // Parameter numbers and slots do not run in parallel: 3 goes to slot 0 and 4 to slot 3.
    case 3: electrode(0, TORMEL_X_MINUS); break;
    case 5: electrode(1, TORMEL_Y_MINUS); break;
    case 6: electrode(2, TORMEL_Y_PLUS); break;
    case 4: electrode(3, TORMEL_X_PLUS); break;
    case 33: electrode(4, TORMEL_YR_MINUS); break;
    case 34: electrode(5, TORMEL_YR_PLUS); break;
    case 9:
        info->m_results[13] = TruncatesToInt(value) ? Text(L"%d inches", static_cast<int>(value)) : kNotAvailable;
        break;
    case 10:
        if (TruncatesToInt(value)) {
            // Kept as a number as well as text, because the answers to 7 and 8 pick their limits
            // from it. Code 1 makes 350 ohms on X good (314 to 617) on a board that is not split.
            info->m_iAspect = static_cast<int>(value);
            info->m_results[9] = info->m_iAspect == 1 ? L"16x9" : info->m_iAspect == 0 ? L"4x3" : L"16x10";
        } else {
            // No code of its own: the sheet ranges are those of "any other" code.
            info->m_iAspect = -1;
            info->m_results[9] = kNotAvailable;
        }
        break;
    case 7: info->m_results[10] = SheetReport(value, L"X", kXSheet, split, info->m_iAspect); break;
    case 8: info->m_results[11] = SheetReport(value, L"Y", kYSheet, split, info->m_iAspect); break;
    case 35:
        if (split) info->m_results[12] = PrepareResistanceReport(value, L"YR", 200, 400);
        break;
    default: break;
    }
}

void CDiagnosticsReportClient::PrepareReportFile(CReportWriter* writer) {
    if (!writer) return;
    // Appends to the file the summaries were written to, so the writer must be closed on entry. If
    // opening fails, the caller learns it from the writer's error.
    if (!writer->Open(CReportWriter::FILE_MODE_APPEND)) {
        writer->WriteFooter();
        return;
    }
    // A service found silent earlier in the run is not asked again: that
    // would only wait out its silence once more.
    const bool anyBoard = !m_bServiceSilent && WriteBoardSections(writer);
    // What the service did answer stays; where it did not, the report says
    // so instead of claiming that no board is connected.
    if (m_bServiceSilent)
        writer->WriteSection(std::vector<CReportEntry>(), kNoAnswerHeading);
    else if (!anyBoard)
        writer->WriteSection(std::vector<CReportEntry>(), L"No Connected Boards Detected");
    writer->WriteFooter();
}

bool CDiagnosticsReportClient::WriteBoardSections(CReportWriter* writer) {
    const auto ask = [this](const std::function<int()>& request) { return Ask(request); };
    // Declared first so that it is destroyed last: advanced and settings both refer to it.
    CVXSDK3 sdk3;
    CVXSDK3Advanced advanced(sdk3);
    CVXSDK3BoardSettings settings(sdk3);
    int count = 0;
    if (sdk3.VXSDKGetBoardCount(count) != 0) count = 0;
    if (sdk3.VXSDKIsServiceSilent()) {
        m_bServiceSilent = true;
        return false;
    }
    auto modelOf = [&](int board) {
        unsigned char model = 0;
        advanced.VXSDKGetBoardModelNumber(board, model);
        return static_cast<int>(model);
    };
    auto statusOf = [&](int board) { return advanced.VXSDKGetBoardStatus(board); };

    bool anyBoard = false;
    // Once a question goes unanswered, the boards are still written from
    // what the service did answer (its board list, the query's answers),
    // and no further question is sent.
    for (int board : CachedBoardNumbers(count, statusOf, modelOf)) {
        const int status = statusOf(board);
        // Boards with another status are listed but get no section. If that leaves none, the
        // result is false and the report says that no board is connected.
        if (status != 0 && status != 13) continue;
        // Copy the answers, then query and write without the lock.
        const CBoardDiagnosticsInfo info = GetRecord(board);
        const int model = modelOf(board);

        bool usb = true;
        // A failed or unanswered question counts as USB, whatever the call left in the variable;
        // this also decides the caption and the adapter row.
        if (Ask([&] { return settings.VXSDKGetBoardIsUSB(board, usb); }) != 0) usb = true;
        CVXSDKStringT<wchar_t> port;
        Ask([&] { return settings.VXSDKGetBoardFriendlyPortNameW(board, port); });
        const CAtlString portName(port.m_pString);
        // The escaped name is for the caption. AddTestsSection gets the raw one, which it searches
        // for "Bluetooth".
        const CAtlString portHtml = EscapeReportText(portName);
        const CAtlString caption =
            usb ? Text(L"Connected\t%s Information", portHtml.GetString())
                : Text(L"Connected ORNEX Board(%d) on \t%s Information:", board, portHtml.GetString());

        std::vector<CReportEntry> rows;
        // A value the service did not give reads as not available, never
        // as the default it would otherwise show.
        CVXSDKStringT<wchar_t> modelName;
        const bool modelAnswered = Ask([&] { return settings.VXSDKGetBoardModelNameW(board, modelName); }) != kNoAnswer;
        rows.push_back(Row(L"Hardware Model:",
                           modelAnswered ? EscapeReportText(CAtlString(modelName.m_pString)) : kNotAvailable));
        // These literal slots have to agree with the FIRMWARE_ constants through which the
        // handlers store their texts.
        rows.push_back(Row(L"Bootloader Firmware Version:", EscapeReportText(info.m_firmware[2])));
        rows.push_back(Row(L"Bootloader Firmware Checksum:", EscapeReportText(info.m_firmware[3])));
        rows.push_back(Row(L"Application Firmware Version:", EscapeReportText(info.m_firmware[0])));
        rows.push_back(Row(L"Application Firmware Checksum:", EscapeReportText(info.m_firmware[1])));
        rows.push_back(Row(L"Manufacturing Firmware Version:", EscapeReportText(info.m_firmware[4])));
        rows.push_back(Row(L"Manufacturing Firmware Checksum:", EscapeReportText(info.m_firmware[5])));
        if (usb) {
            unsigned short dongle = 0;
            const int dongleStatus = Ask([&] { return settings.VXSDKGetBoardUSBDongleVersion(board, dongle); });
            // An error other than silence falls back to 0 here and 1 for the product, so two such
            // errors print "0(0x1)". Only a missing answer reads as not available.
            if (dongleStatus != 0) dongle = 0;
            unsigned short product = 1;
            const int productStatus = Ask([&] { return settings.VXSDKGetBoardUSBProductID(board, product); });
            if (productStatus != 0) product = 1;
            rows.push_back(Row(L"ORNEX USB Adapter Version Number:",
                               dongleStatus == kNoAnswer || productStatus == kNoAnswer
                                   ? kNotAvailable
                                   : Text(L"%x(0x%x)", static_cast<unsigned>(dongle), static_cast<unsigned>(product))));
        }
        bool projected = false;
        sdk3.VXSDKIsBoardProjected(board, projected);
        rows.push_back(Row(L"Projected Mode:", projected ? L"Projected" : L"Non-Projected"));
        bool mouseAssist = false;
        settings.VXSDKGetBoardIsMouseAssistOn(board, mouseAssist);
        rows.push_back(Row(L"Mouse Assist:", OnOff(mouseAssist)));
        unsigned int doubleClick = 0;
        const int doubleClickStatus = Ask([&] { return settings.VXSDKGetBoardIntSetting(10, board, doubleClick); });
        if (doubleClickStatus != 0) doubleClick = 0;
        rows.push_back(Row(L"Double Click Assist:",
                           doubleClickStatus == kNoAnswer ? kNotAvailable : CAtlString(OnOff(doubleClick != 0))));
        int hover = 0;
        settings.VXSDKGetBoardIsDoHover(board, hover);
        // Only the value 1 counts as on, unlike double click assist, where any nonzero value does.
        rows.push_back(Row(L"Hover:", OnOff(hover == 1)));
        AddOrientationRows(rows, settings, board, model, ask);
        writer->WriteSection(rows, caption);
        anyBoard = true;

        if (model == 143 || model == 152 || model == 154) AddTestsSection(writer, model, portName, info);
    }
    return anyBoard;
}

short GetShort(int position, const unsigned char* buffer) {
    // Joins two bytes, high byte first: FF FE gives -2. The buffer must reach at least to position
    // + 1.
    return static_cast<short>((buffer[position] << 8) | buffer[position + 1]);
}

int GetIntFromBuff(const unsigned char* buffer) {
    // Each high byte is made unsigned before its shift, since a byte of 0x80 or more shifted by 24
    // would not fit a signed int. 00 00 01 02 gives 258.
    return static_cast<int>((static_cast<unsigned int>(buffer[0]) << 24) | (static_cast<unsigned int>(buffer[1]) << 16) |
                            (static_cast<unsigned int>(buffer[2]) << 8) | buffer[3]);
}

float GetFloat(int position, const unsigned char* buffer) {
    const unsigned int bits = static_cast<unsigned int>(GetIntFromBuff(buffer + position));
    float value;
    // Copies the bit pattern instead of converting the number: 3F 80 00 00 becomes 1.0. Going
    // through memcpy avoids reading an int through a float pointer.
    memcpy(&value, &bits, sizeof value);
    return value;
}
