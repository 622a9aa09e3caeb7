// The host window, the notification rules, the firmware check and the board
// locking against the simulated board service, with real windows on a
// private X server and the maker's tools played by the tool stand-in. The
// binary runs in its own PID namespace (PrivateProcessList.cpp), so the
// stand-ins named like tools are the only ones its process listings see.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "BoardLockController.h"
#include "EngineTestSupport.h"
#include "NotificationSupport.h"
#include "Preference.h"
#include "PrivateNamespaces.h"
#include "RowPrinter.h"
#include "Scenario.h"
#include "StandInSupport.h"
#include "VXSDK2.h"
#include "VXSDKInternalTestAccess.h"

using namespace notiftest;

namespace {

// The program asks whether the alignment tool or the board service runs
// (their "<class>_elf" processes): only in the binary's own PID namespace
// are the processes it finds this run's own.
const char kNoPrivateProcessList[] =
    "no private process list (no PID namespace of the binary's own: needs root, or a user namespace, which this "
    "machine refuses): another run's "
    "Aligner_elf or PANEL30_elf would count as running";

// Settings of this binary go to its private folder (the non-Qt test main
// leaves QSettings alone); then the X server.
class SettingsEnvironment : public ::testing::Environment {
public:
    // Google Test sets environments up in the order they were registered, so this one runs before
    // the X server's. Paths set here have no effect on QSettings objects that already exist, so
    // none may be made earlier. Each pair of format and scope has a path of its own, which is why
    // all four are set.
    void SetUp() override {
        const QString user = QString::fromStdString(testenv::MakeTempDir("qsettings-user"));
        const QString system = QString::fromStdString(testenv::MakeTempDir("qsettings-system"));
        for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(f, QSettings::UserScope, user);
            QSettings::setPath(f, QSettings::SystemScope, system);
        }
        // The paths above hold in this process only. An environment variable is inherited by the
        // processes started from it, so the same user folder can reach them.
        qputenv("SUITE_TEST_USER_SETTINGS", user.toUtf8());
    }
};
::testing::Environment* const g_settings = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);
::testing::Environment* const g_xserver = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

const wchar_t* const kDomain = L"com.ornexsoft.Registry";
const wchar_t* const kInstallKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";
// The firmware tests seed the time of the last check under this key and read the stored result
// back from it.
const wchar_t* const kBoardToolsKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Board Tools";

// A drivers folder named by the install settings, with the stand-in as the
// firmware updater, the alignment tool and the settings tool.
std::string MakeDriversFolder() {
    const std::string drivers = testenv::MakeTempDir("drivers");
    for (const char* tool : {"ORNEXFirmwareUpdater", "Aligner", "Tunebox"})
        standin::CopyAs(drivers + "/bin", tool);
    EXPECT_EQ(WritePreferenceString(0, kInstallKey, L"Drivers Directory", CAtlString(QString::fromStdString(drivers)),
                                    kDomain),
              0u);
    return drivers;
}

// What a tool stand-in recorded when the program started it.
bool WaitForToolRecord(const std::string& dir, const std::string& tool, standin::SRecord* record) {
    bool found = false;
    // The middle part of a record's file name is not known to the caller, hence the pattern. A
    // file that does not parse yet is no error: the folder is listed again until a record parses
    // or the time is up. Callers must check the result before they read the record.
    SpinUntil(
        [&] {
            QDir folder(QString::fromStdString(dir));
            for (const QString& name : folder.entryList({QString::fromStdString(tool) + ".*.rec"}, QDir::Files)) {
                found = standin::ParseRecord(testenv::ReadFile(dir + "/" + name.toStdString()), record);
                if (found) return true;
            }
            return false;
        },
        kWaitMs);
    return found;
}

// ------------------------------------------------------------------ rules table

// The rule events come from the program's scenario of the simulated service.
const boardsim::SScenario& Scenario() {
    // The statics load the file once, at the first call, and all later tests share the same object
    // as read-only data. A load that fails is reported once, in the test that happened to ask
    // first.
    static boardsim::SScenario scenario;
    static bool loaded = [] {
        std::string error;
        const bool ok = boardsim::LoadScenario(PINGBELL_SCENARIO, &scenario, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    (void)loaded;
    return scenario;
}

// One row drives two tests: the event must give this bubble with pop-ups on, and no bubble with
// pop-ups off.
struct RuleCase {
    const char* event;  // in the scenario
    int bubbleId;
    const char* message;
    const char* icon;
};
// Google Test finds this overload through the namespace of the argument's type, so it has to stay
// beside RuleCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { rowprint::Fields(os, "event", c.event, "bubbleId", c.bubbleId); }

// Several events may lead to one kind of bubble: id 10 has three rows here, ids 3, 9 and 12 have
// two. The event names must exist in the scenario and must be unique, since the test names are
// made from them.
const RuleCase kRules[] = {
    {"battery", 2, "Ferrypad", ":/Images/batteryS1.png"},
    {"right-click", 3, "Your next screen touch will be a right-click.", ":/Images/MouseRight_48.png"},
    {"middle-click", 4, "Your next screen touch will be a middle-click.", ":/Images/MouseMiddle_48.png"},
    {"double-click", 12, "Your next screen touch will be a double-click.", ":/Images/MouseLeft_48.png"},
    {"button-while-locked", 9, "Boards Locked", ":/Images/board_lock_128x128.png"},
    {"pen-tray-right", 3, "Your next screen touch will be a right-click.", ":/Images/MouseRight_48.png"},
    {"pen-tray-double", 12, "Your next screen touch will be a double-click.", ":/Images/MouseLeft_48.png"},
    {"touched-while-locked", 8, "Boards Locked", ":/Images/board_lock_128x128.png"},
    {"pressed-while-locked", 9, "Boards Locked", ":/Images/board_lock_128x128.png"},
    {"calibrate-frame", 10, "Please calibrate the ORNEX Board interactive display frame.", ""},
    {"calibrate-board", 10, "Please calibrate the ORNEX Board interactive whiteboard.", ""},
    {"calibrate-query", 10, "Please calibrate the ORNEX Board interactive whiteboard.", ""},
    {"pencil-battery", 7, "Green Pencil", ":/Images/batteryS1.png"},
};

// The service of the program's scenario.
class ScenarioTest : public NotificationTest {
protected:
    // The scenario goes into the service before Start, so that the program finds its answers in
    // place from the first question. The answer to 168, the question whether pop-ups are on, is
    // replaced after ApplyTo so that the scenario's own answer cannot override it.
    void StartScenario(bool popups) {
        m_pSim.reset(new boardsim::CBoardSim());
        Scenario().ApplyTo(*m_pSim);
        if (!popups) m_pSim->SetReplyInts(168, {0});
        ASSERT_TRUE(m_pSim->Start()) << m_pSim->LastError();
        StartController();
    }
    // A test that expects no bubble drains, so that an empty list is not just an event still on
    // its way. A test that expects one pushes without draining and waits for the bubble itself.
    void PushScenarioEvent(const char* name, bool drain) {
        const boardsim::SScenarioEvent* event = Scenario().FindEvent(name);
        ASSERT_NE(event, nullptr) << name;
        if (drain)
            PushAndDrain(event->iId, event->content);
        else
            m_pSim->PushEvent(event->iId, event->content);
    }
};

class RuleBubble : public ScenarioTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleBubble, AppearsWithItsTextAndIcon) {
    const RuleCase& c = GetParam();
    StartScenario(true);
    PushScenarioEvent(c.event, false);
    CGenericBubble* bubble = WaitForBubble(c.bubbleId);
    ASSERT_NE(bubble, nullptr) << c.event;
    EXPECT_EQ(MessageOf(bubble), QString::fromUtf8(c.message));
    EXPECT_TRUE(ShowsIcon(bubble, QString::fromUtf8(c.icon)));
    EXPECT_EQ(bubble->getBubbleBoardNumber(), 1);
    // A bubble of this kind is placed at the point its event carries, here 300, 200, and that
    // point is its top left corner. The places of the other kinds are not checked in this test.
    if (c.bubbleId == 8) {
        EXPECT_EQ(bubble->pos(), QPoint(300, 200));
    }
    // Read from the X server, not from Qt: every fade step must have reached it.
    EXPECT_TRUE(SpinUntil([&] { return ServerOpacity(*bubble) >= 1.0; }, kWaitMs)) << "never fully opaque on the server";
    Screenshot((std::string("rule-") + c.event + ".png").c_str());
}

TEST_P(RuleBubble, NotWhenPopupsAreOff) {
    const RuleCase& c = GetParam();
    StartScenario(false);
    PushScenarioEvent(c.event, true);
    // The whole list is checked rather than the row's own id, so a bubble of any other kind fails
    // the test too.
    EXPECT_TRUE(CNotificationControllerTesting::Bubbles(*m_pController).isEmpty()) << c.event;
}

INSTANTIATE_TEST_SUITE_P(Table, RuleBubble, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             // A parameter name may hold letters, digits and underscores only, so
                             // "pen-tray-right" becomes "pen_tray_right".
                             std::string name = info.param.event;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST_F(NotificationTest, CalibrationValuesGoToTheAlignmentToolOnClick) {
    const std::string drivers = MakeDriversFolder();
    const std::string records = testenv::MakeTempDir("aligner-records");
    // The program starts its tools from this process, so they inherit the variable and write their
    // records to this folder. It must be set before the click and is removed at the end, so that
    // tools started by later tests do not record here.
    qputenv("TOOL_STANDIN_RECORD", QByteArray::fromStdString(records));
    StartSim({Board(1, 0, 65), Board(2, 0, 66)});
    SetModelProperty(66, 122, 0, 0, true);
    // This value of board 2's model comes back as the tool's first argument, and the board number
    // as its second: "5", "2". Board 1 has neither property set, so a mix-up of the boards would
    // show in the arguments.
    SetModelProperty(66, 9, 5);
    StartController();
    m_pSim->PushEvent(269, Ints({2, 11, 0, 0}));
    CGenericBubble* bubble = WaitForBubble(10);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->getBubbleBoardNumber(), 2);
    Click(bubble->mapToGlobal(bubble->rect().center()));
    standin::SRecord record;
    ASSERT_TRUE(WaitForToolRecord(records, "Aligner", &record));
    EXPECT_EQ(record.argv, (std::vector<std::string>{drivers + "/bin/Aligner", "5", "2"}));
    qunsetenv("TOOL_STANDIN_RECORD");
}

TEST_F(NotificationTest, CalibrationQueryOnABoardThatCannotCalibrateOnlyRemovesTheBubble) {
    StartSim({Board(1, 0, 65)});
    StartController();
    m_pSim->PushEvent(269, Ints({1, 9, 0, 0}));
    // The first bubble must have been seen before the query is pushed; otherwise the empty list at
    // the end would prove nothing about its removal.
    ASSERT_NE(WaitForBubble(10), nullptr);
    PushAndDrain(269, Ints({1, 11, 0, 0}));
    EXPECT_TRUE(Bubbles(10).isEmpty());
}

TEST_F(NotificationTest, PencilBatteryForAnUnknownPenAndFullBatteriesShowNothing) {
    StartSim({Board(1, 0, 65)});
    StartController();
    // The low-battery flags of the two events have opposite senses. In 279 the third value is 0
    // for a low battery, in 163 the second value is 1. So {1, 0, 1} and {1, 0} both report a full
    // battery, while {1, 4, 0} is low but names a pen that is not known.
    PushAndDrain(279, Ints({1, 4, 0}));
    PushAndDrain(279, Ints({1, 0, 1}));
    PushAndDrain(163, Ints({1, 0}));
    PushAndDrain(12, Ints({0x0101, 4}));  // a pen-tray action other than 5, 6, 7
    EXPECT_TRUE(CNotificationControllerTesting::Bubbles(*m_pController).isEmpty());
}

TEST_F(NotificationTest, SlateBatteryTextWhenASlateIsConnected) {
    StartSim({Board(1, 0, 65), Board(2, 0, 70)});
    // Property 10 at 2 marks board 2's model as a slate. The report below comes from board 1, so
    // the text depends on whether a slate is connected at all, not on the board that reports.
    SetModelProperty(70, 10, 2);
    StartController();
    m_pSim->PushEvent(163, Ints({1, 1}));
    CGenericBubble* bubble = WaitForBubble(2);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(MessageOf(bubble), QStringLiteral("ORNEX Slate"));
}

// A board that keeps reporting a low battery shows one bubble of that kind,
// the latest; another board keeps its own, and the other kind is apart.
TEST_F(NotificationTest, ABatteryBubbleReplacesTheOneOfItsBoardAndKind) {
    StartSim({Board(1, 0, 65), Board(2, 0, 66)});
    StartController();
    // Seven reports are sent: three and one of the first kind, then three of the other. They must
    // end as four bubbles, one for each pair of board and kind.
    for (int i = 0; i < 3; ++i) PushAndDrain(163, Ints({1, 1}));
    PushAndDrain(163, Ints({2, 1}));
    PushAndDrain(279, Ints({1, 0, 0}));
    PushAndDrain(279, Ints({2, 3, 0}));
    PushAndDrain(279, Ints({1, 2, 0}));
    using Shown = std::map<int, std::vector<std::string>>;  // board -> messages
    // The messages are kept in a vector rather than as one string, so that a second bubble of the
    // same board and kind shows up in the comparison instead of replacing the first.
    Shown slate, pencil;
    for (CGenericBubble* b : Bubbles(2)) slate[b->getBubbleBoardNumber()].push_back(MessageOf(b).toStdString());
    for (CGenericBubble* b : Bubbles(7)) pencil[b->getBubbleBoardNumber()].push_back(MessageOf(b).toStdString());
    EXPECT_EQ(slate, (Shown{{1, {"Ferrypad"}}, {2, {"Ferrypad"}}}));
    // Board 1 reported pen 0 first and pen 2 last, so the text left is that of pen 2.
    EXPECT_EQ(pencil, (Shown{{1, {"Green Pencil"}}, {2, {"Blue Pencil"}}}));
    EXPECT_EQ(CNotificationControllerTesting::Bubbles(*m_pController).size(), 4);
}

// A board that reports its low battery every second: the report refreshes
// the bubble showing, which stays the same window, fully opaque on the X
// server; once it has closed, the next report makes a new one. A new bubble
// per report would start its fade-in from 0 each time and, at one report a
// second, never pass 0.66.
struct RepeatCase {
    // Used as the test's parameter name and in the screenshot's file name, so it must stay a plain
    // word.
    const char* name;
    int32_t id;
    std::vector<int32_t> content;
    int bubbleId;
    const char* message;
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }
class RepeatedBatteryReport : public NotificationTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedBatteryReport, RefreshesItsBubbleWhichStaysOpaqueOnTheServer) {
    const RepeatCase& c = GetParam();
    StartSim({Board(1, 0, 65)});
    StartController();
    ASSERT_TRUE(ServerView().Ok());
    PushAndDrain(c.id, Ints(c.content));
    CGenericBubble* bubble = WaitForBubble(c.bubbleId);
    ASSERT_NE(bubble, nullptr);
    // The server's window id serves as the bubble's identity from here on. The pointer would not
    // do, as a new bubble may be allocated at the address of a deleted one.
    const xcb_window_t window = static_cast<xcb_window_t>(bubble->winId());
    // Full once (bounded: the fade-in is about 1.5 s, longer on a loaded machine).
    ASSERT_TRUE(SpinUntil([&] { return ServerOpacity(*bubble) >= 1.0; }, kWaitMs));

    // Six reports a second apart; the server's opacity of the battery bubble
    // showing (whichever window it is), sampled meanwhile.
    int samples = 0, readable = 0, others = 0;
    double lowest = 1.0, highest = 0.0;
    for (int report = 0; report < 6; ++report) {
        // The end of the second is fixed before the report is pushed, so the time spent on
        // handling it counts as part of the second and the reports stay about one second apart.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        PushAndDrain(c.id, Ints(c.content));
        // SpinUntil works as a sampler here: the condition takes one sample at each call and holds
        // only when the second is over. The limit of 2000 ms lies above the period of 1000 ms and
        // is just a backstop.
        SpinUntil(
            [&] {
                const QList<CGenericBubble*> shown = Bubbles(c.bubbleId);
                // A sample starts at 0, so a missing bubble, a window that is not viewable and an
                // opacity that cannot be read all pull the lowest value down and fail the test.
                double opacity = 0.0;
                if (!shown.isEmpty()) {
                    const xcb_window_t w = static_cast<xcb_window_t>(shown.first()->winId());
                    // Counts both ways the identity can be lost: more than one bubble of the kind,
                    // or a single one in another window.
                    if (shown.size() != 1 || w != window) ++others;
                    uint32_t value = 0;
                    if (ServerView().Viewable(w) && ServerView().Opacity(w, &value))
                        opacity = value / static_cast<double>(CServerView::kFull);
                }
                ++samples;
                readable += opacity >= 0.8;
                lowest = std::min(lowest, opacity);
                highest = std::max(highest, opacity);
                return std::chrono::steady_clock::now() >= next;
            },
            2000);
    }
    std::cout << "server opacity at one report a second: lowest " << lowest << ", highest " << highest
              << ", at least 0.8 in " << readable << " of " << samples << " samples" << std::endl;
    EXPECT_EQ(others, 0) << "the report made another bubble window";
    // An exact comparison is possible because the full value divided by itself is exactly 1.0. A
    // single sample even one step below full makes the lowest value smaller.
    EXPECT_EQ(lowest, 1.0) << "the fade-in started again";
    // The controller's own list is checked as well, because a hidden bubble can stay in it until
    // the next one is created.
    ASSERT_EQ(CNotificationControllerTesting::Bubbles(*m_pController).size(), 1);
    bubble = CNotificationControllerTesting::Bubbles(*m_pController).first();
    EXPECT_EQ(static_cast<xcb_window_t>(bubble->winId()), window);
    EXPECT_EQ(MessageOf(bubble), QString::fromUtf8(c.message));
    Screenshot((std::string("battery-repeated-") + c.name + ".png").c_str());

    // Closed (clicked): the next report makes a new bubble, fading in from 0.
    QLabel* text = bubble->findChild<QLabel*>(QStringLiteral("messageLabel"));
    ASSERT_NE(text, nullptr);
    // The click is sent to a point of the display, the middle of the label, and not to the widget,
    // so whatever window lies on top there receives it.
    Click(text->mapToGlobal(text->rect().center()));
    ASSERT_TRUE(SpinUntil([&] { return Bubbles(c.bubbleId).isEmpty(); }, 5000)) << "the click did not close it";
    // Pushed without draining and looked at as soon as the bubble appears: the fade-in lasts about
    // 1.5 s, and the opacity has to be read before it is over.
    m_pSim->PushEvent(c.id, Ints(c.content));
    CGenericBubble* fresh = WaitForBubble(c.bubbleId);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(static_cast<xcb_window_t>(fresh->winId()), window);
    EXPECT_LT(ServerOpacity(*fresh), 1.0) << "a new bubble fades in";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RepeatedBatteryReport,
                         ::testing::Values(RepeatCase{"Ferrypad", 163, {1, 1}, 2, "Ferrypad"},
                                           RepeatCase{"Pencil", 279, {1, 1, 0}, 7, "Red Pencil"}),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// Two boards on one display, each reporting its batteries: their bubbles lie
// apart on the X server (one below the other), also while the reports
// repeat, and each is fully opaque.
TEST_F(NotificationTest, BatteryBubblesOfTwoBoardsOnOneDisplayLieApart) {
    StartSim({Board(1, 0, 65), Board(2, 0, 66)});
    StartController();
    ASSERT_TRUE(ServerView().Ok());
    // Two bubbles of one kind for different boards, and one of the other kind for board 2. This
    // covers neighbours that differ in board, in kind and in both.
    const std::vector<std::pair<int32_t, std::vector<int32_t>>> reports = {
        {163, {1, 1}}, {279, {2, 1, 0}}, {163, {2, 1}}};
    // The first round makes the three bubbles and the second one refreshes them, so after six
    // reports there must still be three, and their places are judged after a refresh.
    for (int round = 0; round < 2; ++round)
        for (const auto& r : reports) PushAndDrain(r.first, Ints(r.second));
    QList<CGenericBubble*> shown = Bubbles(2) + Bubbles(7);
    ASSERT_EQ(shown.size(), 3);
    ASSERT_EQ(CNotificationControllerTesting::Bubbles(*m_pController).size(), 3);
    ASSERT_TRUE(SpinUntil(
        [&] {
            for (CGenericBubble* b : shown)
                if (ServerOpacity(*b) < 1.0) return false;
            return true;
        },
        kWaitMs));
    std::vector<QRect> onServer;
    for (CGenericBubble* b : shown) {
        const xcb_window_t w = static_cast<xcb_window_t>(b->winId());
        ASSERT_TRUE(ServerView().Viewable(w));
        // Place and size are taken from the server, as Qt's own idea of them could differ from
        // what is on the screen.
        onServer.push_back(ServerView().Geometry(w));
    }
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    // The inner loop starts behind the outer one, so each pair is compared once: for three bubbles
    // 0 with 1, 0 with 2 and 1 with 2.
    for (size_t i = 0; i < onServer.size(); ++i) {
        EXPECT_TRUE(area.contains(onServer[i])) << "bubble " << i << " off the screen";
        for (size_t j = i + 1; j < onServer.size(); ++j)
            EXPECT_FALSE(onServer[i].intersects(onServer[j]))
                << MessageOf(shown[i]).toStdString() << " over " << MessageOf(shown[j]).toStdString();
    }
    Screenshot("battery-two-boards.png");
}

// A board reporting its low battery every second while other bubbles show
// (the automatically placed ones all want one spot): from its first report
// on, and after every refresh, the battery bubble lies under none of them in
// the X server's stacking order, and over none either, so the calibration
// warning, which stays until it is clicked, is not buried in its turn. A
// bubble given a place on top of the battery bubble covers it until the
// next report.
struct BesideCase {
    const char* name;
    // Scenario events in order; "touched-on-battery" is a bubble of a locked
    // board given the battery bubble's place.
    std::vector<const char*> steps;
};
void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.name; }

class BatteryBesideOtherBubbles : public ScenarioTest, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(BatteryBesideOtherBubbles, IsUnderNoneAndOverNoneOnTheServer) {
    StartScenario(true);
    ASSERT_TRUE(ServerView().Ok());
    int samples = 0;
    // Faults are collected by their text instead of being reported at once, since one lasting
    // overlap would otherwise fail again in each of very many samples. The text names the step
    // before it, which tells when the overlap began.
    std::map<std::string, int> faults;  // what was wrong, in how many samples
    // The battery bubble against every other bubble showing, as the server
    // stacks and places them.
    const auto sample = [&](const char* after) {
        // Exactly one battery bubble must show at each sample. None or several is a fault in
        // itself, and there would be no single window to compare the others with.
        const QList<CGenericBubble*> battery = Bubbles(eBubbleBatteryStatus);
        if (battery.size() != 1) {
            ++faults[std::string("battery bubbles showing after ") + after + ": " + std::to_string(battery.size())];
            return;
        }
        const xcb_window_t b = static_cast<xcb_window_t>(battery.first()->winId());
        const std::vector<xcb_window_t> order = ServerView().StackingOrder();
        const auto at = std::find(order.begin(), order.end(), b);
        if (at == order.end()) return;  // not mapped yet
        ++samples;
        const QRect place = ServerView().Geometry(b);
        for (CGenericBubble* other : CNotificationControllerTesting::Bubbles(*m_pController)) {
            const xcb_window_t o = static_cast<xcb_window_t>(other->winId());
            const auto otherAt = std::find(order.begin(), order.end(), o);
            // Stacking matters only where two windows meet, so a bubble that is not mapped or lies
            // apart is passed over. An overlap counts as a fault whichever of the two is on top.
            if (o == b || otherAt == order.end() || !ServerView().Geometry(o).intersects(place)) continue;
            // The server's order runs from bottom to top. With the battery bubble at position 3
            // and the other at position 5, the other is above it and the fault reads "under".
            ++faults[std::string("after ") + after + ": the battery bubble is " + (otherAt > at ? "under" : "over") +
                     " bubble " + std::to_string(other->getBubbleId()) + " (" + MessageOf(other).toStdString() + ")"];
        }
    };
    bool batteryShown = false;
    for (const char* step : GetParam().steps) {
        if (std::string(step) == "touched-on-battery") {
            ASSERT_TRUE(batteryShown);
            // The battery bubble's corner on the server is sent as the point of the touch, so the
            // new bubble lands right on it. No sample is taken after this step, because this
            // overlap may last until the next report.
            const QRect place = ServerView().Geometry(static_cast<xcb_window_t>(Bubbles(eBubbleBatteryStatus).first()->winId()));
            PushAndDrain(269, Ints({1, 0, place.x(), place.y()}));
            ASSERT_NE(WaitForBubble(eBubbleBoardTouchedWhileMuted), nullptr);
            continue;
        }
        PushScenarioEvent(step, true);
        batteryShown = batteryShown || std::string(step) == "battery";
        // Until the first battery event has been pushed there is no battery bubble, and sampling
        // would only record its absence as a fault.
        if (!batteryShown) continue;
        ASSERT_NE(WaitForBubble(eBubbleBatteryStatus), nullptr);
        // A condition that never holds turns this into a fixed wait of 300 ms, which gives the
        // moving and raising of windows time to reach the server before the sample.
        SpinUntil([&] { return false; }, 300);
        sample(step);
    }
    ASSERT_TRUE(batteryShown);
    // Six reports a second apart, sampled meanwhile.
    for (int report = 0; report < 6; ++report) {
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        // In the cases that end with a covering bubble, the first of these reports has to bring
        // the battery bubble out from under it. From then on each sample must be without overlap.
        PushScenarioEvent("battery", true);
        SpinUntil(
            [&] {
                sample("a repeated report");
                return std::chrono::steady_clock::now() >= next;
            },
            2000);
    }
    std::cout << samples << " samples" << std::endl;
    Screenshot((std::string("battery-beside-") + GetParam().name + ".png").c_str());
    // Without any sample the list of faults would be empty too, and the test would pass without
    // having looked at anything.
    EXPECT_GT(samples, 0);
    for (const auto& fault : faults) ADD_FAILURE() << fault.first << ", in " << fault.second << " samples";
}

INSTANTIATE_TEST_SUITE_P(
    Order, BatteryBesideOtherBubbles,
    ::testing::Values(BesideCase{"ReportAfterCalibrationAndRightClick", {"calibrate-board", "right-click", "battery"}},
                      BesideCase{"ReportBeforeCalibrationAndRightClick", {"battery", "calibrate-board", "right-click"}},
                      BesideCase{"ABubbleGivenThePlaceOfTheBatteryBubble", {"battery", "touched-on-battery"}},
                      BesideCase{"AllOfThem", {"calibrate-board", "battery", "right-click", "touched-on-battery"}}),
    [](const ::testing::TestParamInfo<BesideCase>& info) { return std::string(info.param.name); });

// Where no place on the screen is free, a refreshed bubble that meets one it
// keeps clear of is raised over it rather than left under it.
TEST(BubbleRefresh, WithNoFreePlaceIsRaisedOverTheOnesItKeepsClearOf) {
    ASSERT_TRUE(ServerView().Ok());
    // The bubbles are made directly, with no controller and no service, so nothing but the calls
    // below decides where they go.
    BubbleInfoType info{};
    info.iHeight = 90;
    info.iTimeOut = 10;
    info.iBubbleId = eBubbleBatteryStatus;
    info.qsMessage = QStringLiteral("Ferrypad");
    CGenericBubble battery(info, eBubbleStyleIconLeft);
    // The display rectangle of a board as the service reports it.
    battery.showBubble(0, 0, 1024, 1280, 1);
    BubbleInfoType coverInfo = info;
    coverInfo.iBubbleId = eBubbleCalibrationWarning;
    coverInfo.qsMessage = QStringLiteral("Please calibrate the ORNEX Board interactive whiteboard.");
    CGenericBubble cover(coverInfo, eBubbleStyleIconLeft);
    // The same rectangle and board as for the first bubble, so that both want the same spot and
    // the later one covers the earlier.
    cover.showBubble(0, 0, 1024, 1280, 1);
    const xcb_window_t b = static_cast<xcb_window_t>(battery.winId());
    const xcb_window_t c = static_cast<xcb_window_t>(cover.winId());
    // The later bubble over the first, at one spot.
    const auto above = [&](xcb_window_t top, xcb_window_t bottom) {
        const std::vector<xcb_window_t> order = ServerView().StackingOrder();
        const auto t = std::find(order.begin(), order.end(), top);
        const auto u = std::find(order.begin(), order.end(), bottom);
        // A window that is missing from the order makes the answer false, so one that is not
        // mapped yet cannot count as lying below.
        return t != order.end() && u != order.end() && t > u;
    };
    // These two checks make sure of the starting position, covered and overlapping. Without them
    // the checks after the refresh could hold although the refresh did nothing.
    ASSERT_TRUE(SpinUntil([&] { return above(c, b); }, kWaitMs));
    ASSERT_TRUE(ServerView().Geometry(b).intersects(ServerView().Geometry(c)));

    // With the whole available area on the list of places to keep clear of, no position can be
    // free. The cover is on the list as well, so it is one of the bubbles to be raised over.
    const QRect whole = QApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(battery.refreshBubble(info, {cover.frameGeometry(), whole}));
    EXPECT_TRUE(SpinUntil([&] { return above(b, c); }, kWaitMs)) << "left under the bubble it keeps clear of";
    EXPECT_TRUE(ServerView().Geometry(b).intersects(ServerView().Geometry(c))) << "moved although no place is free";
}

TEST_F(NotificationTest, MouseModeBubblesReplaceEachOther) {
    StartSim({Board(1, 0, 65)});
    StartController();
    // The second value of 183 is the mouse mode: 0 gives bubble 3, 2 gives bubble 4 and 5 gives
    // bubble 12. Each new bubble is awaited first, and only then is the previous one checked to be
    // gone.
    m_pSim->PushEvent(183, Ints({1, 0}));
    ASSERT_NE(WaitForBubble(3), nullptr);
    m_pSim->PushEvent(183, Ints({1, 2}));
    ASSERT_NE(WaitForBubble(4), nullptr);
    EXPECT_TRUE(Bubbles(3).isEmpty());
    m_pSim->PushEvent(183, Ints({1, 5}));
    ASSERT_NE(WaitForBubble(12), nullptr);
    EXPECT_TRUE(Bubbles(4).isEmpty());
    // A bubble from outside the mouse modes serves as a control: clearing the mouse-mode bubbles
    // below must leave it in place.
    m_pSim->PushEvent(269, Ints({1, 0, 40, 40}));
    ASSERT_NE(WaitForBubble(8), nullptr);
    PushAndDrain(183, Ints({1, 1}));
    EXPECT_TRUE(Bubbles(3).isEmpty() && Bubbles(4).isEmpty() && Bubbles(12).isEmpty());
    EXPECT_EQ(Bubbles(8).size(), 1) << "type 1 only removes the mouse-mode bubbles";
}

TEST_F(NotificationTest, RightClickOnlyK5TBoardsSaysItIsNotSupported) {
    StartSim({Board(1, 0, 65)});
    // This model property changes the text alone. The same event still gives bubble 3, as it does
    // for a board without the property.
    SetModelProperty(65, 69, 0, 2);
    StartController();
    m_pSim->PushEvent(183, Ints({1, 0}));
    CGenericBubble* bubble = WaitForBubble(3);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(MessageOf(bubble), QStringLiteral("The Right-Click button isn't supported on this product."));
}

TEST_F(NotificationTest, DriverInstallBubbleByDirectCall) {
    StartSim({Board(1, 0, 65)});
    StartController();
    // The rule is called directly, since no event used in this file leads to this bubble.
    Logic().CreateBubbleUvcFilterDriverInstall(1);
    CGenericBubble* bubble = WaitForBubble(11);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(MessageOf(bubble), QStringLiteral("A driver for your ORNEX product is being installed."));
    EXPECT_TRUE(ShowsIcon(bubble, QString()));
}

// ------------------------------------------------------------------ host window

TEST_F(NotificationTest, StartAttachesTheHiddenWindowOnce) {
    StartSim({Board(1, 0, 65)});
    CNotificationController& controller = StartController();
    boardsim::SLoggedFrame frame;
    // Message 14 is the program's attach request. It carries the host window's id and a flag.
    ASSERT_TRUE(m_pSim->WaitForMessage(14, kWaitMs, &frame));
    std::vector<boardsim::SVarItem> items;
    std::string error;
    // The content is decoded into typed items, so the comparison covers the type of each value as
    // well as the value. The window id must travel as a 32-bit integer, although Qt keeps it in a
    // wider type.
    ASSERT_TRUE(boardsim::DecodeVarData(frame.content, &items, &error)) << error;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], boardsim::SVarItem::Int32(static_cast<int32_t>(controller.winId())));
    EXPECT_EQ(items[1], boardsim::SVarItem::Boolean(false));
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(controller.pos(), QPoint(-8192, -8192));
    controller.show();
    controller.hide();
    // A second attach that is not sent cannot be waited for. So an event goes in and its bubble
    // comes out before the log is counted, which gives a wrong message time to be logged.
    m_pSim->PushEvent(183, Ints({1, 0}));
    ASSERT_NE(WaitForBubble(3), nullptr);
    size_t attaches = 0;
    for (const boardsim::SLoggedFrame& f : m_pSim->Log()) attaches += f.iId == 14;
    EXPECT_EQ(attaches, 1u) << "showEvent after start does not attach again";
}

TEST_F(NotificationTest, TwoHiddenBubblesNextToEachOtherAreBothDeleted) {
    StartSim({Board(1, 0, 65)});
    CNotificationController& controller = StartController();
    // The struct is filled by the controller's initialiser, then only the fields that matter are
    // set, and it is reused for each bubble with another id.
    BubbleInfoType info;
    controller.InitializeBubbleInfoStruct(info);
    info.iHeight = 90;
    info.iBoardNumber = 1;
    for (int id : {20, 21, 22}) {
        info.iBubbleId = id;
        info.qsMessage = QString::number(id);
        controller.CreateBubbleWithStruct(info, eBubbleStyleIconLeft);
    }
    // This is a reference to the live list, so the sizes and entries below change with the calls
    // on the controller without being fetched again.
    const QList<CGenericBubble*>& all = CNotificationControllerTesting::Bubbles(controller);
    ASSERT_EQ(all.size(), 3);
    // Two hidden neighbours are the telling case. When the first is removed from 20, 21, 22,
    // bubble 21 moves to its index, and a loop that then steps on would pass over it.
    all[0]->hide();
    all[1]->hide();
    info.iBubbleId = 23;
    // Hiding leaves the bubbles in the list; creating the next one is what removes them. So 20 and
    // 21 go, and 22 and 23 remain.
    controller.CreateBubbleWithStruct(info, eBubbleStyleIconLeft);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0]->getBubbleId(), 22);
    EXPECT_EQ(all[1]->getBubbleId(), 23);
    // Both bubbles left belong to board 1 and are still showing, so here it is the board number
    // that removes them and not their being hidden.
    controller.DeleteBubbleForBoardNumber(1);
    EXPECT_TRUE(all.isEmpty());
}

TEST_F(NotificationTest, WithoutTheServiceTheBubbleIsPlacedByTheDesktop) {
    CNotificationController& controller = StartController(0);
    // The values start at 9, so the zeros expected below must have been written by the call and
    // cannot be left over.
    int r[4] = {9, 9, 9, 9};
    controller.GetBoardDisplayRectangle(0, r[0], r[1], r[2], r[3]);
    EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>(4, 0));
    Logic().CreateBubbleLowNibWarning();
    CGenericBubble* bubble = WaitForBubble(5);
    ASSERT_NE(bubble, nullptr);
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    // With no board rectangle to go by, the bubble sits 5 pixels below the top of the desktop's
    // available area. Its horizontal place is not checked.
    EXPECT_EQ(bubble->pos().y(), area.top() + 5);
}

// ------------------------------------------------------------------ load

TEST_F(NotificationTest, AFloodOfMessagesPostsOneSignalAndIsDispatchedInBatches) {
    StartSim({Board(1, 0, 65)});
    CNotificationController& controller = StartController();
    CVXSDKInternal* engine = CNotificationControllerTesting::Sdk(controller)->pVXSDK2->GetVXSDKInternal();
    // Messages from the start-up would spoil the counts below. The test goes on only when the
    // board is known, the queue is empty and no signal is waiting for its slot.
    ASSERT_TRUE(SpinUntil([&] {
        return CNotificationLogicTesting::ConnectedBoards(Logic()).size() == 1 &&
               CVXSDKInternalTesting::QueueSize(*engine) == 0 &&
               !CNotificationControllerTesting::DataSignalPending(controller);
    }));
    // The lambda has no receiver object, so it runs in whichever thread emits the signal. That
    // lets the count rise while the GUI thread is blocked, and it is why the counter is atomic.
    std::atomic<int> posts{0};
    QObject::connect(&controller, &CNotificationController::VXSDKProcessDataSignal, [&posts] { ++posts; });

    // The GUI thread runs nothing while the messages arrive (an id without
    // a handler: each is dispatched and dropped).
    const size_t flood = 2000;
    for (size_t i = 0; i < flood; ++i) m_pSim->PushEvent(361, {});
    // This wait blocks the GUI thread without running its event loop, unlike SpinUntil, so the
    // posted slot cannot start and the queue can fill up to 2000.
    ASSERT_TRUE(enginetest::WaitUntil([&] { return CVXSDKInternalTesting::QueueSize(*engine) == flood; }, kWaitMs));
    // While a signal is pending, further messages post no other one, so 2000 arrivals make a
    // single post.
    EXPECT_EQ(posts.load(), 1);

    // One slot call dispatches one batch and posts the signal again.
    controller.VXSDKProcessDataSlot();
    const size_t left = CVXSDKInternalTesting::QueueSize(*engine);
    EXPECT_LT(left, flood);
    // A batch may take fewer messages than its limit, since its time is bounded as well, but never
    // more. So at least 2000 less kProcessBatchMessages are left and at most 1999.
    EXPECT_GE(left, flood - CNotificationController::kProcessBatchMessages);
    EXPECT_EQ(posts.load(), 2);
    // From here the event loop does the rest: a slot call that leaves messages behind posts the
    // signal again, until the queue is empty.
    ASSERT_TRUE(SpinUntil([&] { return CVXSDKInternalTesting::QueueSize(*engine) == 0; }));
    EXPECT_FALSE(CNotificationControllerTesting::DataSignalPending(controller));
}

// The host window with one board connected, nothing queued and no data
// signal pending.
class NotificationBatchTest : public NotificationTest {
protected:
    // The result is null when the idle state is not reached in time, so the caller has to check
    // it. The engine belongs to the controller and goes away with it.
    CVXSDKInternal* StartIdleWithOneBoard() {
        StartSim({Board(1, 0, 65)});
        CNotificationController& controller = StartController();
        CVXSDKInternal* engine = CNotificationControllerTesting::Sdk(controller)->pVXSDK2->GetVXSDKInternal();
        const bool idle = SpinUntil([&] {
            return CNotificationLogicTesting::ConnectedBoards(Logic()).size() == 1 && CVXSDKInternalTesting::QueueSize(*engine) == 0 &&
                   !CNotificationControllerTesting::DataSignalPending(controller);
        });
        return idle ? engine : nullptr;
    }
};

// The batch is bounded in time too: when one message's handler takes longer
// than the batch's time (here a late pop-up answer), the slot stops after it
// and posts itself again for the rest.
TEST_F(NotificationBatchTest, ABatchEndsWhenItsTimeIsUpBeforeItsCount) {
    CVXSDKInternal* engine = StartIdleWithOneBoard();
    ASSERT_NE(engine, nullptr);
    CNotificationController& controller = *m_pController;
    std::atomic<int> posts{0};
    QObject::connect(&controller, &CNotificationController::VXSDKProcessDataSignal, [&posts] { ++posts; });
    // The first message alone takes four times the batch's time, as its handler waits for this
    // answer.
    m_pSim->SetReplyFault(168, boardsim::EReplyFault::Late, 4 * CNotificationController::kProcessBatchMillis);
    const size_t queued = 8;
    for (size_t i = 0; i < queued; ++i) m_pSim->PushEvent(163, Ints({1, 0}));
    // All eight messages must be in the queue before the slot is called by hand, or the count left
    // afterwards would depend on their arrival.
    ASSERT_TRUE(enginetest::WaitUntil([&] { return CVXSDKInternalTesting::QueueSize(*engine) == queued; }, kWaitMs));
    EXPECT_EQ(posts.load(), 1);
    controller.VXSDKProcessDataSlot();
    // One of the eight is dispatched and seven are left, far from the limit on the count, so it
    // can only be the time that ended the batch.
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*engine), queued - 1) << "one message took longer than the batch's time";
    EXPECT_EQ(posts.load(), 2);
    // The normal answer is put back so that the seven messages left do not each wait for a late
    // one.
    m_pSim->ResetReply(168);
    EXPECT_TRUE(SpinUntil([&] { return CVXSDKInternalTesting::QueueSize(*engine) == 0; }));
}

TEST_F(NotificationBatchTest, AMessageArrivingWhileTheBatchIsDispatchedIsDispatchedWithoutAFurtherMessage) {
    CVXSDKInternal* engine = StartIdleWithOneBoard();
    ASSERT_NE(engine, nullptr);
    CNotificationController& controller = *m_pController;
    // The battery event's handler asks whether pop-ups are on (168), and the
    // service answers late: the slot is inside its batch while the second
    // message (an id without a handler) arrives, after the batch's last look
    // at the queue.
    m_pSim->SetReplyFault(168, boardsim::EReplyFault::Late, 1500);
    // Pop-up questions from before this point are dropped from the log, so the thread below cannot
    // take an old one for the question asked by this event's handler.
    m_pSim->ClearLog();
    std::atomic<bool> secondSent{false};
    // The second message has to come from another thread, because the GUI thread is held inside
    // the handler until the answer arrives. The loop has its own time limit, so the thread ends
    // and can be joined even when the question is never asked.
    std::thread service([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < until) {
            for (const boardsim::SLoggedFrame& f : m_pSim->Log())
                if (f.iId == 168) {
                    m_pSim->PushEvent(361, {});
                    // Set after the push, so whoever sees the flag knows that the second message
                    // has been sent.
                    secondSent = true;
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    m_pSim->PushEvent(163, Ints({1, 0}));
    const bool sent = SpinUntil([&] { return secondSent.load(); }, kWaitMs);
    // The thread is joined before the assertion, which may leave the test here. Destroying a
    // thread that is still joinable would end the whole program.
    service.join();
    ASSERT_TRUE(sent) << "the battery event's pop-up question never reached the service";
    // Nothing else arrives now: the second message must not wait for one.
    EXPECT_TRUE(SpinUntil([&] { return CVXSDKInternalTesting::QueueSize(*engine) == 0; }, 5000))
        << CVXSDKInternalTesting::QueueSize(*engine) << " message(s) left queued with no signal pending";
    EXPECT_FALSE(CNotificationControllerTesting::DataSignalPending(controller));
}

TEST_F(NotificationTest, NewBoardsInOneListAskEachDevicePropertyOnce) {
    const int n = 6;
    std::vector<boardsim::SBoardSettings> boards;
    // The boards start with status 4, not connected, so all of them are new when the list comes.
    // Each has a model of its own, 81 to 86, so a count by model is also a count by board.
    for (int b = 1; b <= n; ++b) boards.push_back(Board(b, 4, 80 + b));
    StartSim(boards);
    // Every model can recognise touch, so each new board's scan also reads
    // the other boards' touch-recognition setting (46).
    for (int b = 1; b <= n; ++b) SetModelProperty(80 + b, 73, 0, 1);
    StartController();
    m_pSim->ClearLog();
    // The third argument keeps the service from sending a list for each change. The single push
    // below then brings all six boards in one list, and the sharing of answers within one list can
    // be tested.
    for (int b = 1; b <= n; ++b) m_pSim->SetBoardStatus(b, 0, false);
    m_pSim->PushBoardList();
    ASSERT_TRUE(SpinUntil([&] { return CNotificationLogicTesting::ConnectedBoards(Logic()).size() == n; }));
    CNotificationLogicTesting::StopTimers(Logic());  // the touch check's own later read stays out
    // The test is about questions not asked twice, so late ones are given time to reach the log
    // before it is read.
    Settle();
    std::map<int, int> asked;     // model -> touch-recognition questions
    std::map<int, int> settings;  // board -> reads of its setting 46
    for (const boardsim::SLoggedFrame& f : m_pSim->Log()) {
        boardsim::CWireReader key(f.content);
        if (f.iId == 353) {
            // The three values are read one after the other in the order of the declaration, which
            // is their order in the message. Ok tells afterwards whether the content was long
            // enough, so a short message is not counted.
            const int32_t search = key.I32(), model = key.I32(), property = key.I32();
            if (key.Ok() && search == 4 && property == 73) ++asked[model];
        } else if (f.iId == 230) {
            const int32_t setting = key.I32(), board = key.I32();
            if (key.Ok() && setting == 46) ++settings[board];
        }
    }
    std::map<int, int> once;
    for (int b = 1; b <= n; ++b) once[80 + b] = 1;
    // Comparing the whole maps catches a model that was never asked about as well as one asked
    // about twice.
    EXPECT_EQ(asked, once) << "every board's property once for the whole list";
    EXPECT_FALSE(settings.empty()) << "no board's setting was read";
    for (const auto& read : settings) EXPECT_EQ(read.second, 1) << "board " << read.first << "'s setting 46";
}

// Answers are shared within one pass over a list only: a board that comes
// back in a later list is asked about again, so a changed answer is seen.
TEST_F(NotificationTest, ALaterListAsksTheDevicePropertyAgain) {
    StartSim({Board(1, 4, 65)});
    StartController();
    m_pSim->ClearLog();
    // Counts over the whole log since it was cleared, so the numbers below add up: 1 after the
    // first list and 2 after the board's return.
    auto asked = [&] {
        int n = 0;
        for (const boardsim::SLoggedFrame& f : m_pSim->Log())
            if (f.iId == 353) {
                boardsim::CWireReader key(f.content);
                const int32_t search = key.I32(), model = key.I32(), property = key.I32();
                n += key.Ok() && search == 4 && model == 65 && property == 73;
            }
        return n;
    };
    m_pSim->SetBoardStatus(1, 0);
    ASSERT_TRUE(SpinUntil([&] { return asked() == 1; })) << asked() << " questions for the first list";
    m_pSim->SetBoardStatus(1, 4);
    // The program must have seen the board leave before it comes back. Otherwise the second list
    // might hold no newly connected board and there would be no reason to ask.
    ASSERT_TRUE(SpinUntil([&] { return CNotificationLogicTesting::ConnectedBoards(Logic()).isEmpty(); }));
    m_pSim->SetBoardStatus(1, 0);
    EXPECT_TRUE(SpinUntil([&] { return asked() == 2; })) << asked() << " questions after the board came back";
}

// ------------------------------------------------------------------ timers

// Each timer's period and whether it runs from the start: touch recognition
// 3 s (started by a newly connected board), the board-connected check 2 s,
// the pencil-nib reminder one hour, the firmware check 30 s.
TEST_F(NotificationTest, EachTimerHasItsPeriod) {
    // The controller is started here without the simulated service, so no board can connect and
    // start the touch timer before it is looked at.
    m_pController.reset(new CNotificationController());
    m_pController->start(QString());
    const struct {
        unsigned int timer;
        int periodMs;
        bool running;
    } rows[] = {{1, 3000, false}, {2, 2000, true}, {3, 3600000, true}, {4, 30000, true}};
    for (const auto& row : rows) {
        QTimer* timer = CNotificationLogicTesting::Timer(Logic(), row.timer);
        ASSERT_NE(timer, nullptr) << row.timer;
        EXPECT_EQ(timer->interval(), row.periodMs) << "timer " << row.timer;
        EXPECT_EQ(timer->isActive(), row.running) << "timer " << row.timer;
        EXPECT_FALSE(timer->isSingleShot()) << "timer " << row.timer;
    }
}

TEST_F(NotificationTest, ConnectedBoardIsExaminedForTouchRecognitionThroughItsTimer) {
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    StartSim({Board(1, 4, 65)});
    SetModelProperty(65, 73, 0, 1);
    StartController();
    QTimer* touch = CNotificationLogicTesting::Timer(Logic(), 1);
    EXPECT_EQ(touch->interval(), 3000);
    EXPECT_FALSE(touch->isActive());
    // The board was listed with status 4 before, so this change makes it newly connected, and that
    // starts the timer.
    m_pSim->SetBoardStatus(1, 0);
    ASSERT_TRUE(SpinUntil([&] { return touch->isActive(); }, kWaitMs));
    EXPECT_TRUE(CNotificationLogicTesting::Timer(Logic(), 4)->isActive()) << "a new board restarts the firmware timer";
    // The slot is called by hand instead of waiting for the three seconds. It stops its timer
    // itself, so one connection leads to one examination.
    Logic().onTimerTimeoutSlotTouchRecognition();
    EXPECT_FALSE(touch->isActive());
    CGenericBubble* bubble = WaitForBubble(1);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(MessageOf(bubble),
              QStringLiteral("The ORNEX Board interactive whiteboard you just connected supports Touch Recognition. "
                             "Click here to enable this feature."));
    EXPECT_TRUE(SpinUntil([&] { return ServerOpacity(*bubble) >= 1.0; }, kWaitMs)) << "never fully opaque on the server";
    Screenshot("timer-touch-recognition.png");

    // Disconnected: its bubbles go; reconnected: examined again.
    m_pSim->SetBoardStatus(1, 4);
    ASSERT_TRUE(SpinUntil([&] { return Bubbles(1).isEmpty(); }, kWaitMs));
    EXPECT_TRUE(CNotificationLogicTesting::ConnectedBoards(Logic()).isEmpty());
    m_pSim->SetBoardStatus(1, 0);
    ASSERT_TRUE(SpinUntil([&] { return touch->isActive(); }, kWaitMs));
}

TEST_F(NotificationTest, TouchRecognitionAlreadyOnOrUnsupportedShowsNothing) {
    StartSim({Board(1, 4, 65), Board(2, 0, 66)});
    SetModelProperty(65, 73, 0, 1);
    // Board 1 alone would start the timer, as in the test above. One connected board whose model
    // lacks the feature is enough to keep it from starting.
    SetModelProperty(66, 73, 0, 0);  // a board without it stops the check
    StartController();
    m_pSim->SetBoardStatus(1, 0);
    // The timer is judged only once board 1 is among the connected boards; before that an inactive
    // timer would mean nothing.
    ASSERT_TRUE(SpinUntil([&] { return CNotificationLogicTesting::ConnectedBoards(Logic()).contains(1); }, kWaitMs));
    EXPECT_FALSE(CNotificationLogicTesting::Timer(Logic(), 1)->isActive());
}

TEST_F(NotificationTest, ServiceRestartWithFewerBoardsForgetsTheMissingOnes) {
    StartSim({Board(1, 0, 65), Board(2, 0, 66)});
    StartController();
    m_pSim->PushEvent(269, Ints({2, 9, 0, 0}));
    ASSERT_NE(WaitForBubble(10), nullptr);
    // The touch event does not put boards on the list of connected ones. The status is set to the
    // value it already has, just to have a list sent.
    m_pSim->SetBoardStatus(1, 0);  // a board list: both boards listed as connected
    ASSERT_TRUE(SpinUntil([&] { return CNotificationLogicTesting::ConnectedBoards(Logic()).size() == 2; }, kWaitMs));
    // This changes the service's table, and the program learns of it from the list pushed next. A
    // board missing from that list is treated as gone, and its bubbles go with it.
    m_pSim->SetBoards({Board(1, 0, 65)});
    m_pSim->PushBoardList();
    ASSERT_TRUE(SpinUntil([&] { return CNotificationLogicTesting::ConnectedBoards(Logic()) == QList<int>{1}; }, kWaitMs));
    EXPECT_TRUE(Bubbles(10).isEmpty()) << "board 2's bubble is gone";
}

TEST_F(NotificationTest, WhileTheAlignmentToolRunsTimersShowNothingAndDoNotCount) {
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    const std::string tools = testenv::MakeTempDir("aligner");
    StartSim({Board(1, 0, 65)});
    SetModelProperty(65, 10, 7);
    // At 720 the nib counter has reached the value at which the reminder is due, so the first
    // check that is not held back must show bubble 5.
    SetIntSetting(57, 1, 720);
    StartController();
    {
        standin::CStandIn aligner(standin::CopyAs(tools, "Aligner_elf"), {}, {});
        ASSERT_TRUE(aligner.WaitForFile("rec"));
        ASSERT_TRUE(Logic().delayBubbles());
        QTimer* nib = CNotificationLogicTesting::Timer(Logic(), 3);
        Logic().onTimerTimeoutSlotLowNibWarning();
        EXPECT_TRUE(nib->isActive()) << "restarted: the check comes one period later";
        // Stopped by hand, so that the last look at this timer tells whether the later call, the
        // one that shows the reminder, started it again.
        nib->stop();
        // Ten calls are more than the eight after which an unreachable service is reported, and
        // still nothing may be counted while the tool runs.
        for (int i = 0; i < 10; ++i) Logic().onTimerTimeoutSlotBoardConnected();
        EXPECT_EQ(CNotificationLogicTesting::Ticks(Logic()), 0);
        Logic().onTimerTimeoutSlotCheckFirmware();
        EXPECT_TRUE(CNotificationControllerTesting::Bubbles(*m_pController).isEmpty());
        aligner.Stop();
    }
    ASSERT_FALSE(Logic().delayBubbles());
    Logic().onTimerTimeoutSlotLowNibWarning();
    CGenericBubble* bubble = WaitForBubble(5);
    ASSERT_NE(bubble, nullptr) << "the check runs after the tool exits";
    EXPECT_TRUE(ShowsIcon(bubble, QStringLiteral(":/Images/warning_32x32.png")));
    EXPECT_FALSE(CNotificationLogicTesting::Timer(Logic(), 3)->isActive());
    Logic().onTimerTimeoutSlotBoardConnected();
    // One call after the tool's exit makes the count 1, so the ten calls before were dropped and
    // not just postponed.
    EXPECT_EQ(CNotificationLogicTesting::Ticks(Logic()), 1);
}

TEST_F(NotificationTest, NibCounterGrowsPerPencilBoardUntilTheReminder) {
    // Only board 1 may count: board 2's model is no pencil board, and board 3 has the right model
    // but is not connected.
    StartSim({Board(1, 0, 65), Board(2, 0, 66), Board(3, 4, 65)});
    SetModelProperty(65, 10, 7);
    SetIntSetting(57, 1, 718);
    StartController();
    m_pSim->ClearLog();
    EXPECT_FALSE(Logic().UpdateAllGalvestsUsageCount());
    EXPECT_FALSE(Logic().UpdateAllGalvestsUsageCount());
    EXPECT_TRUE(Logic().UpdateAllGalvestsUsageCount());
    // The first call takes the counter from 718 to 719 and the second to 720, each with one write.
    // The third finds 720 reached, returns true and writes nothing more.
    EXPECT_EQ(IntSettingWrites(*m_pSim), (std::vector<boardsim::Bytes>{Ints({57, 1, 719}), Ints({57, 1, 720})}));
}

TEST_F(NotificationTest, FirmwareTimerAsksEachConnectedBoard) {
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    StartSim({Board(1, 0, 65), Board(2, 4, 65), Board(3, 0, 66)});
    SetModelProperty(65, 13, 0x80);
    SetModelProperty(65, 74, 0, 1);
    StartController();
    EXPECT_EQ(CNotificationLogicTesting::Timer(Logic(), 4)->interval(), 30000);
    m_pSim->ClearLog();
    Logic().onTimerTimeoutSlotCheckFirmware();
    // The check stops its own timer, so it runs once after the start and again only when a new
    // board restarts the timer.
    EXPECT_FALSE(CNotificationLogicTesting::Timer(Logic(), 4)->isActive());
    ASSERT_TRUE(m_pSim->WaitForMessage(82, kWaitMs));
    std::vector<boardsim::Bytes> asked;
    for (const boardsim::SLoggedFrame& f : m_pSim->Log())
        if (f.iId == 82 || f.iId == 301) asked.push_back(f.content);
    ASSERT_EQ(asked.size(), 2u) << "board 1 only: board 2 is not connected, board 3's model asks nothing";
    EXPECT_EQ(asked[1], Ints({1, 8}));
}

// The box is modal: it is read and closed from inside its own event loop.
struct BoxWatch {
    // Counts the boxes found. A box is closed as soon as it has been read, so each one is counted
    // once.
    int shown = 0;
    QString text, title;
};
// The connection keeps the bare pointer to the watch, which therefore has to outlive the timer.
// The tests declare the watch first, so the timer is destroyed before it.
void WatchForBox(BoxWatch* watch, QTimer* poll) {
    QObject::connect(poll, &QTimer::timeout, [watch] {
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        ++watch->shown;
        watch->text = box->text();
        watch->title = box->windowTitle();
        Screenshot("service-unreachable.png");
        // Ends the box's own event loop, so the slot that opened it returns. Without this the test
        // would hang inside that call.
        box->done(0);
    });
    poll->start(20);
}

TEST_F(NotificationTest, UnreachableServiceBoxAtTheEighthTimeOutWhenTheServiceRuns) {
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    const std::string tools = testenv::MakeTempDir("service");
    standin::CStandIn service(standin::CopyAs(tools, "PANEL30_elf"), {}, {});
    ASSERT_TRUE(service.WaitForFile("rec"));
    StartController(0);  // no service listening
    BoxWatch watch;
    QTimer poll;
    WatchForBox(&watch, &poll);
    // Called by hand, seven times stand for the 14 seconds the two-second timer would need. The
    // eighth call, after 16 seconds of real running, is the one that shows the box.
    for (int i = 1; i <= 7; ++i) Logic().onTimerTimeoutSlotBoardConnected();
    EXPECT_EQ(watch.shown, 0);
    Logic().onTimerTimeoutSlotBoardConnected();
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.title, QStringLiteral(" "));
    EXPECT_EQ(watch.text, QStringLiteral("A connection could not be made to the service.  You may find that other ORNEX "
                                         "applications such as Jotpad do not work properly either.  One possible cause "
                                         "is that you are running a firewall that blocks localhost."));
    for (int i = 0; i < 30; ++i) Logic().onTimerTimeoutSlotBoardConnected();
    EXPECT_EQ(watch.shown, 1) << "once per run";
    EXPECT_EQ(CNotificationLogicTesting::Ticks(Logic()), 29);
}

TEST_F(NotificationTest, NoUnreachableBoxWithoutTheServiceProcessOrWithAConnection) {
    BoxWatch watch;
    QTimer poll;
    WatchForBox(&watch, &poll);
    {
        StartController(0);
        // Eight calls are enough to bring up the box in the test above. Here the service's process
        // is missing, so even without a connection there must be none.
        for (int i = 1; i <= 8; ++i) Logic().onTimerTimeoutSlotBoardConnected();
        // The first controller has to go before the second half starts another one, which begins
        // with a fresh count.
        m_pController.reset();
    }
    const std::string tools = testenv::MakeTempDir("service");
    standin::CStandIn service(standin::CopyAs(tools, "PANEL30_elf"), {}, {});
    ASSERT_TRUE(service.WaitForFile("rec"));
    // Now the process runs and the service answers. A connection to the service is enough to keep
    // the box away, even with no board connected.
    StartSim({Board(1, 4, 65)});  // reachable, but no board connected
    StartController();
    for (int i = 1; i <= 8; ++i) Logic().onTimerTimeoutSlotBoardConnected();
    EXPECT_EQ(watch.shown, 0);
}

// ------------------------------------------------------------------ firmware

class FirmwarePanel : public NotificationTest {
protected:
    void SetUp() override {
        m_sDrivers = MakeDriversFolder();
        const std::string firmware = m_sDrivers + "/Firmware/TW7";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(firmware)));
        for (const char* name : {"1A2B-2.1.0.8-app.bin", "1A2B-2.0.0.0-boot.bin", "1A2C-9.0.0.0-app.bin"})
            ASSERT_TRUE(testenv::WriteFile(firmware + "/" + name, "fw"));
        // The settings outlast a single test of this binary. Without this reset, the time stored
        // by one test would make the next one's first answer fall within the sixty seconds in
        // which answers are ignored.
        WritePreferenceInt(1, kBoardToolsKey, L"LastNewFirmwareCheckTimeLow", 0, kDomain);
        StartSim({Board(1, 0, 65)});
        // The answer makes board 1 a product 1A2B, to be matched with the files above. The
        // controller is not started here, so that each test can set the model's properties first.
        m_pSim->SetKeyedReplyInts(201, {1}, {0x1A2B});
    }
    // A value that is not stored reads as -1, so a stored 0 can be told from a missing one.
    static int Stored(const wchar_t* name) {
        unsigned long result = 0;
        return GetPreferenceInt(1, kBoardToolsKey, name, -1, &result, kDomain);
    }
    std::string m_sDrivers;
};

TEST_F(FirmwarePanel, NewerFileShowsThePanelAndUpdateNowStartsTheUpdater) {
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    SetModelProperty(65, 74, 0, 1);
    SetModelProperty(65, 13, 0x80);
    m_pSim->SetQueryAnswer(82, {1, 8}, {{83, Ints({1, 8, 2, 2, (1 << 16) | 0})}});
    const std::string records = testenv::MakeTempDir("updater-records");
    qputenv("TOOL_STANDIN_RECORD", QByteArray::fromStdString(records));
    StartController();
    // Taken before the check, so the time stored by it cannot be smaller. It is compared as
    // unsigned, as the setting comes back as a signed number.
    const uint32_t before = CNotificationFirmware::GetLocalSystemTimeInSeconds();
    Logic().onTimerTimeoutSlotCheckFirmware();  // asks 82 and 301; the service answers 83
    CGenericBubble* panel = WaitForBubble(6);
    ASSERT_NE(panel, nullptr);
    QLabel* title = panel->findChild<QLabel*>(QStringLiteral("titleLabel"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("ORNEX UPDATE AVAILABLE"));
    EXPECT_EQ(panel->size(), QSize(390, 210));
    EXPECT_GE(static_cast<uint32_t>(Stored(L"LastNewFirmwareCheckTimeLow")), before);
    EXPECT_EQ(Stored(L"LastNewFirmwareCheckTimeHigh"), 0);
    const CurrentFirmwareVersionInfo record = CNotificationFirmwareTesting::Record(Firmware(), 1, 2);
    EXPECT_EQ(record.iProductId, 0x1A2B);
    EXPECT_EQ(record.iV1, 2);
    EXPECT_EQ(record.iV2, 1);
    Screenshot("firmware-panel.png");
    QPushButton* update = panel->findChild<QPushButton*>(QStringLiteral("updateButton"));
    ASSERT_NE(update, nullptr);
    Click(update->mapToGlobal(update->rect().center()));
    standin::SRecord started;
    ASSERT_TRUE(WaitForToolRecord(records, "ORNEXFirmwareUpdater", &started));
    // The list holds the tool's own path and nothing else, so the updater must be started without
    // arguments.
    EXPECT_EQ(started.argv, (std::vector<std::string>{m_sDrivers + "/bin/ORNEXFirmwareUpdater"}));
    EXPECT_TRUE(SpinUntil([&] { return Bubbles(6).isEmpty(); }, kWaitMs));
    qunsetenv("TOOL_STANDIN_RECORD");
}

TEST_F(FirmwarePanel, SecondAnswerWithinSixtySecondsChangesNothing) {
    SetModelProperty(65, 74, 0, 1);
    StartController();
    m_pSim->PushEvent(83, Ints({1, 8, 2, 2, 1 << 16}));
    ASSERT_NE(WaitForBubble(6), nullptr);
    // The first panel is hidden, so that a panel made by the second answer would be the only one
    // showing. That answer would give one if it were not for the time limit.
    Bubbles(6).first()->hide();
    PushAndDrain(83, Ints({1, 8, 0, 1, 0}));  // the bootloader, older than its file
    EXPECT_FALSE(CNotificationFirmwareTesting::HasRecord(Firmware(), 1, 0)) << "not even stored";
    EXPECT_TRUE(Bubbles(6).isEmpty());
}

TEST_F(FirmwarePanel, OlderFilesOtherTargetsAndPartsShowNothing) {
    SetModelProperty(65, 74, 0, 1);
    StartController();
    // Versions are compared field by field from the left: the third field, 9 against 0, decides
    // before the fourth is reached. The version is still recorded although no panel shows.
    PushAndDrain(83, Ints({1, 8, 2, 2, (1 << 16) | 9}));  // 2.1.9.0 runs: newer than 2.1.0.8
    EXPECT_TRUE(CNotificationFirmwareTesting::HasRecord(Firmware(), 1, 2));
    PushAndDrain(83, Ints({1, 8, 3, 0, 0}));  // part 3
    EXPECT_FALSE(CNotificationFirmwareTesting::HasRecord(Firmware(), 1, 3));
    PushAndDrain(83, Ints({1, 7, 0, 0, 0}));  // another target
    EXPECT_FALSE(CNotificationFirmwareTesting::HasRecord(Firmware(), 1, 0));
    EXPECT_TRUE(CNotificationControllerTesting::Bubbles(*m_pController).isEmpty());
}

TEST_F(FirmwarePanel, TwoMessageBoardNeedsBothHalves) {
    // With 2 here instead of 1 the board sends its version in two messages, and each carries two
    // fields as separate numbers instead of packing them.
    SetModelProperty(65, 74, 0, 2);
    StartController();
    PushAndDrain(83, Ints({1, 8, 2, 2, 1}));  // first half: 2.1
    EXPECT_TRUE(CNotificationControllerTesting::Bubbles(*m_pController).isEmpty());
    EXPECT_TRUE(CNotificationFirmwareTesting::Record(Firmware(), 1, 2).bFirstHalfSeen);
    // Were it taken, the first field would become 5. A half that has been seen stays as it is
    // until the other half arrives.
    PushAndDrain(83, Ints({1, 8, 2, 5, 5}));  // the same half again is not taken
    EXPECT_EQ(CNotificationFirmwareTesting::Record(Firmware(), 1, 2).iV1, 2);
    m_pSim->PushEvent(83, Ints({1, 8, 18, 0, 7}));  // second half: .0.7
    ASSERT_NE(WaitForBubble(6), nullptr);
    const CurrentFirmwareVersionInfo record = CNotificationFirmwareTesting::Record(Firmware(), 1, 2);
    // Both marks are cleared once the version is complete, so that the next pair of messages
    // starts afresh.
    EXPECT_FALSE(record.bFirstHalfSeen || record.bSecondHalfSeen);
    EXPECT_EQ(std::vector<int>({record.iV1, record.iV2, record.iV3, record.iV4}), std::vector<int>({2, 1, 0, 7}));
}

TEST_F(FirmwarePanel, CapabilityPicksTheProductIdOfATwoMessageBoard) {
    SetModelProperty(65, 74, 0, 2);
    SetModelProperty(65, 13, 0x80);
    // The service still answers 1A2B to the product question. With the capability above, the id
    // from this model property is used in its place.
    SetModelProperty(65, 6, 0x1A2C);
    StartController();
    PushAndDrain(83, Ints({1, 8, 2, 2, 1}));
    m_pSim->PushEvent(83, Ints({1, 8, 18, 0, 7}));  // 2.1.0.7: older than 1A2C's 9.0.0.0
    ASSERT_NE(WaitForBubble(6), nullptr);
    EXPECT_EQ(CNotificationFirmwareTesting::Record(Firmware(), 1, 2).iProductId, 0x1A2C);
}

// ------------------------------------------------------------------ locking

TEST_F(NotificationTest, LockAndUnlockByDirectCalls) {
    StartSim({Board(1, 0, 65), Board(2, 0, 70), Board(3, 4, 65)});
    SetModelProperty(70, 10, 2);  // board 2 is a slate
    StartController();
    CBoardLockController lock(CNotificationControllerTesting::Sdk(*m_pController));
    EXPECT_FALSE(lock.IsThereAnyBoardsMuted());
    EXPECT_FALSE(lock.IsJustFerrypadsMuted());
    EXPECT_TRUE(lock.IsAnyORNEXSlatesConnected());
    // Locks the connected slates only, which here means board 2, so afterwards something is locked
    // and nothing but slates is.
    lock.FindAllFerrypadsAndMute(true, 0);
    EXPECT_TRUE(lock.IsThereAnyBoardsMuted());
    EXPECT_TRUE(lock.IsJustFerrypadsMuted());
    lock.FindAllBoardsAndMute(true);
    EXPECT_FALSE(lock.IsJustFerrypadsMuted()) << "a locked board that is no slate";
    m_pSim->ClearLog();
    // With any board locked, the toggle unlocks. It writes setting 47 to 0 for each of the two
    // connected boards, and the log was cleared so that these are the only writes counted.
    lock.FindAllBoardsAndAutoToggleMute();
    EXPECT_FALSE(lock.IsThereAnyBoardsMuted());
    EXPECT_EQ(IntSettingWrites(*m_pSim), (std::vector<boardsim::Bytes>{Ints({47, 1, 0}), Ints({47, 2, 0})}))
        << "board 3 is not connected";
    // Setting 47 is 0 on the connected boards by now, so the answer can come from setting 40
    // alone.
    SetIntSetting(40, 1, 1);
    EXPECT_TRUE(lock.IsThereAnyBoardsMuted()) << "the second lock state counts";
}

TEST_F(NotificationTest, NoBoardsNoAnswersNoWrites) {
    StartSim({});
    StartController();
    m_pSim->ClearLog();
    {
        CBoardLockController lock(CNotificationControllerTesting::Sdk(*m_pController));
        EXPECT_FALSE(lock.IsThereAnyBoardsMuted());
        EXPECT_FALSE(lock.IsJustFerrypadsMuted());
        EXPECT_FALSE(lock.IsAnyORNEXSlatesConnected());
        lock.FindAllBoardsAndAutoToggleMute();
        lock.FindAllFerrypadsAndAutoToggleMute();
    }
    // An interface in which no engine has been put: the lock controller has to answer no without
    // one to ask.
    VXSDKInterface none;
    CBoardLockController idle(&none);
    EXPECT_FALSE(idle.IsThereAnyBoardsMuted());
    // The host window is destroyed before the log is read, so the unlocking it does on its way out
    // is covered by the check for writes as well.
    m_pController.reset();
    for (const boardsim::SLoggedFrame& f : m_pSim->Log()) EXPECT_NE(f.iId, 229);
}

TEST_F(NotificationTest, DestroyingTheHostWindowUnlocksLockedBoards) {
    // Boards 1 and 2 locked; board 3 only in the second lock state (its 47
    // is already 0: no write); board 4 locked but not connected.
    StartSim({Board(1, 0, 65), Board(2, 0, 65), Board(3, 0, 65), Board(4, 4, 65)});
    SetIntSetting(47, 1, 1);
    SetIntSetting(47, 2, 1);
    SetIntSetting(40, 3, 1);
    SetIntSetting(47, 4, 1);
    StartController();
    m_pSim->ClearLog();
    // The unlocking is done during destruction, and the writes are looked for right after it. The
    // service outlives the controller, so its log can still be read.
    m_pController.reset();
    EXPECT_EQ(IntSettingWrites(*m_pSim), (std::vector<boardsim::Bytes>{Ints({47, 1, 0}), Ints({47, 2, 0})}));
}

}  // namespace
