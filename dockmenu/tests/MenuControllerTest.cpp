// The menu controller on a board table: the legacy answer asked off the GUI
// thread and cached, a question still waiting holding up neither the events
// nor the quit, a failed board list asked again by its back-off (capped, and
// cut short by a legacy answer) and the board list's periods as the program
// has them, the calibration tool, starting a tool with its exact
// words through the stand-in, window messages to stand-in servers, help
// through a stand-in opener, the floating-toolbar entries, and Exit.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPointer>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "DockmenuTestSupport.h"
#include "MenuController.h"
#include "MenuResources.h"
#include "MenuView.h"
#include "MenuViewTestAccess.h"
#include "PrivateNamespaces.h"
#include "ShutdownDeadlineTesting.h"
#include "StandInSupport.h"
#include "TestEnv.h"

namespace {

using namespace dockmenutest;
using standin::CStandIn;

// The controller takes any process whose executable is named Glidekit_elf for
// the running toolbar: only in a process list of this run's own (the
// binary's PID namespace) does "not running" hold.
const char kNoPrivateProcessList[] =
    "no private process list (no PID namespace of the binary's own: needs root, or a user namespace, which this "
    "machine refuses): another run's "
    "Glidekit_elf would count as the running toolbar";

class MenuControllerTest : public CInstallTest {
protected:
    void SetUp() override {
        CInstallTest::SetUp();
        ObserveStarts();
    }
    void TearDown() override {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StopObserving();
    }

    void Start(const QString& layout) {
        CMenuModel* model = new CMenuModel(layout);
        ASSERT_TRUE(model->build());
        controller.reset(new CMenuController(model, &boards));
    }
    CMenuView* View() const { return dynamic_cast<CMenuView*>(CMenuControllerTesting::View(*controller)); }
    QAction* Entry(const QString& label) const {
        for (QAction* action : CMenuViewTesting::EntryActions(*View()))
            if (action->text() == label) return action;
        ADD_FAILURE() << "no entry " << label.toStdString();
        return nullptr;
    }
    // A stand-in inter-program server for a window class, under a name.
    std::unique_ptr<CStandIn> Server(const std::string& name, const std::string& windowClass) {
        const std::string program = CopyStandIn(testenv::MakeTempDir("server") + "/" + name);
        std::unique_ptr<CStandIn> server(new CStandIn(
            program, {},
            {"TOOL_STANDIN_SERVE=" + windowClass,
             "TOOL_STANDIN_DISCOVERY_PORT=" + std::to_string(standin::DiscoveryPort())}));
        EXPECT_TRUE(server->WaitForFile("server"));
        return server;
    }

    CBoardTable boards;
    std::unique_ptr<CMenuController> controller;
};

TEST_F(MenuControllerTest, LegacyAnswerIsAskedOffTheGuiThreadAndCached) {
    boards.Set({{0, 70}});
    boards.SetLegacy(70, true);
    // At start the rule shows the model as not legacy and asks elsewhere;
    // the answer corrects the icon.
    Start(":/DefaultLayout.xml");
    ASSERT_TRUE(ProcessEventsUntil([&] { return CMenuViewTesting::Status(*View()) == CONNECTION_WARNING; }));
    ASSERT_EQ(boards.QueryThreads().size(), 1u);
    EXPECT_NE(boards.QueryThreads()[0], std::this_thread::get_id());

    // A model first seen in an event on another thread: asked off that
    // thread and off the GUI thread.
    boards.Set({{0, 70}, {0, 71}});
    boards.SetLegacy(71, false);
    std::thread::id eventThread;
    std::thread([&] {
        eventThread = std::this_thread::get_id();
        controller->OnVXSDKBoardStatusChange();
    }).join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return boards.QueriesReturned() == 2; }));
    EXPECT_NE(boards.QueryThreads()[1], std::this_thread::get_id());
    EXPECT_NE(boards.QueryThreads()[1], eventThread);
    boards.Set({{0, 71}});
    controller->OnVXSDKBoardStatusChange();
    EXPECT_EQ(CMenuViewTesting::Status(*View()), CONNECTION_NORMAL);

    // Later events use the cached answers, from any thread.
    boards.Set({{0, 70}});
    std::thread([&] { controller->OnVXSDKBoardStatusChange(); }).join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return CMenuViewTesting::Status(*View()) == CONNECTION_WARNING; }));
    EXPECT_EQ(boards.QueryThreads().size(), 2u);
}

TEST_F(MenuControllerTest, FailedLegacyAnswerIsNotCached) {
    boards.Set({{0, 80}});  // no answer for model 80
    Start(":/DefaultLayout.xml");
    EXPECT_EQ(CMenuViewTesting::Status(*View()), CONNECTION_NORMAL);
    auto asked = [&](size_t count) {
        return ProcessEventsUntil([&] {
            return boards.QueriesReturned() == count && CMenuControllerTesting::LegacyQuestionsWaiting(*controller) == 0;
        });
    };
    ASSERT_TRUE(asked(1));
    controller->OnVXSDKBoardStatusChange();
    ASSERT_TRUE(asked(2));
    boards.SetLegacy(80, true);
    controller->OnVXSDKBoardStatusChange();
    ASSERT_TRUE(ProcessEventsUntil([&] { return CMenuViewTesting::Status(*View()) == CONNECTION_WARNING; }));
    controller->OnVXSDKBoardStatusChange();
    EXPECT_TRUE(asked(3));
    EXPECT_EQ(boards.QueryThreads().size(), 3u);
}

TEST_F(MenuControllerTest, ALegacyQuestionStillWaitingHoldsUpNeitherEventsNorTheQuit) {
    boards.Set({{0, 70}});
    boards.SetLegacy(70, true);
    boards.Hold();
    Start(":/DefaultLayout.xml");
    ASSERT_TRUE(ProcessEventsUntil([&] { return boards.QueryThreads().size() == 1; }));
    // Events on the GUI thread and on others show their state at once, and
    // ask nothing more about the model while its question waits.
    boards.Set({{5, 70}});
    controller->OnVXSDKBoardStatusChange();
    EXPECT_EQ(CMenuViewTesting::Status(*View()), CONNECTION_ERROR);
    boards.Set({{0, 70}});
    std::thread([&] { controller->OnVXSDKBoardStatusChange(); }).join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return CMenuViewTesting::Status(*View()) == CONNECTION_NORMAL; }));
    EXPECT_EQ(boards.QueryThreads().size(), 1u);
    EXPECT_EQ(boards.QueriesReturned(), 0u);

    // The quit does not wait for the answer, and the answer that comes
    // after it changes nothing.
    controller->endRequests();
    EXPECT_EQ(boards.QueriesReturned(), 0u);
    boards.Release();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return boards.QueriesReturned() == 1 && CMenuControllerTesting::LegacyQuestionsWaiting(*controller) == 0;
    }));
    QCoreApplication::sendPostedEvents(nullptr, 0);
    EXPECT_EQ(CMenuViewTesting::Status(*View()), CONNECTION_NORMAL);
    controller->OnVXSDKBoardStatusChange();
    EXPECT_EQ(boards.QueryThreads().size(), 1u);
}

// A board list whose request fails at once, again and again, is asked again
// by the back-off itself (the idle check here looks only once a minute), from
// each request's start: 250 ms doubling up to 1 s and no further, so the
// requests after the fourth come 1 s apart (not 2, 4, 8 s).
TEST_F(MenuControllerTest, AListThatFailsAtOnceIsAskedAgainByItsBackOffUpToTheLongest) {
    using std::chrono::milliseconds;
    boards.Set({{0, 70}});
    boards.SetLegacy(70, false);
    Start(":/DefaultLayout.xml");
    // The model's answer is in first: an answer would cut a back-off short.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return boards.QueriesReturned() == 1 && CMenuControllerTesting::LegacyQuestionsWaiting(*controller) == 0;
    }));
    CMenuControllerTesting::SetBoardListTimes(*controller, milliseconds(250), milliseconds(1000),
                                              std::chrono::minutes(1));
    // Connected, and the list's request fails at once.
    boards.SetListCurrent(false);
    boards.SetListResult(-2);
    controller->OnVXSDKBoardStatusChange();
    ASSERT_TRUE(ProcessEventsUntil([&] { return boards.ListRequestTimes().size() >= 9; }));
    const std::vector<std::chrono::steady_clock::time_point> times = boards.ListRequestTimes();
    const int backoffs[] = {250, 500, 1000, 1000, 1000, 1000, 1000, 1000};
    // Never sooner than the back-off (a lower bound: the waits cannot be
    // shorter)...
    for (size_t i = 0; i + 1 < 9; ++i)
        EXPECT_GE(times[i + 1] - times[i], milliseconds(backoffs[i] - 20)) << "request " << i + 2;
    // ... and the longest back-off holds: five more requests in 5 s, where
    // one more doubling would take 10 s.
    EXPECT_LT(times[8] - times[3], milliseconds(7500)) << "the back-off grew past its longest";
}

// The board list's periods as the program has them (the test sets none): an
// idle thread looks every 2 s whether the list is still current, and a list
// whose requests fail at once is asked again 1 s, 2 s and then 4 s after
// each request's start, and no later: the doubling stops at 4 s. Each gap
// has its period as its lower bound (the waits cannot be shorter) and a
// generous upper one below the next doubling, so a longest back-off of 2 s
// or of 40 s fails here. The GUI thread dispatches nothing meanwhile: the
// rule it would run after a list could ask for one of its own.
TEST_F(MenuControllerTest, TheBoardListKeepsTheProgramsIdleCheckAndBackOff) {
    using std::chrono::milliseconds;
    boards.Set({{0, 70}});
    boards.SetLegacy(70, false);
    Start(":/DefaultLayout.xml");
    // The model's answer is in first: an answer would cut a back-off short.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return boards.QueriesReturned() == 1 && CMenuControllerTesting::LegacyQuestionsWaiting(*controller) == 0;
    }));
    // Waits (without dispatching) until the list has been asked for `count`
    // times in all, then returns the times.
    auto requests = [&](size_t count) {
        for (int i = 0; i < 2000 && boards.ListRequestTimes().size() < count; ++i)
            std::this_thread::sleep_for(milliseconds(10));
        return boards.ListRequestTimes();
    };
    const size_t first = boards.ListRequestTimes().size();
    // The list stops being current with no event telling: the idle check
    // finds it, the request succeeds, and the same happens once more.
    boards.SetListCurrent(false);
    ASSERT_EQ(requests(first + 1).size(), first + 1) << "the idle check never found the list not current";
    boards.SetListCurrent(false);
    ASSERT_EQ(requests(first + 2).size(), first + 2);
    // Then the requests fail at once, from the next idle check on.
    boards.SetListResult(-2);
    boards.SetListCurrent(false);
    const std::vector<std::chrono::steady_clock::time_point> times = requests(first + 7);
    ASSERT_EQ(times.size(), first + 7);
    struct SGap {
        const char* what;
        int atLeastMs;
        int belowMs;
    };
    const SGap gaps[] = {{"idle check", 2000, 3500},     {"idle check", 2000, 3500},
                         {"first back-off", 1000, 1800}, {"second back-off", 2000, 3500},
                         {"third back-off", 4000, 7500}, {"longest back-off", 4000, 7500}};
    for (size_t i = 0; i < 6; ++i) {
        const auto gap = times[first + i + 1] - times[first + i];
        EXPECT_GE(gap, milliseconds(gaps[i].atLeastMs - 20)) << gaps[i].what << ", request " << i + 2;
        EXPECT_LT(gap, milliseconds(gaps[i].belowMs)) << gaps[i].what << ", request " << i + 2;
    }
}

// A legacy answer shows the connection answering again: a failed board list
// waiting out its back-off (here a minute) is asked again at once. A legacy
// question that failed too shows nothing of the kind.
class ListBackOffAndLegacyAnswer : public MenuControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ListBackOffAndLegacyAnswer, OnlyAnAnswerCutsTheBackOffShort) {
    const bool answered = GetParam();
    boards.Set({{0, 70}});
    if (answered) boards.SetLegacy(70, true);  // else the question fails (not connected)
    boards.Hold();
    Start(":/DefaultLayout.xml");
    ASSERT_TRUE(ProcessEventsUntil([&] { return boards.QueryThreads().size() == 1; }));
    const std::chrono::minutes minute(1);
    CMenuControllerTesting::SetBoardListTimes(*controller, minute, minute, minute);
    // While the question waits, the list's request fails at once.
    boards.SetListCurrent(false);
    boards.SetListResult(-2);
    controller->OnVXSDKBoardStatusChange();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return boards.ListRequestTimes().size() == 1 && CMenuControllerTesting::BoardListBackingOff(*controller);
    }));
    boards.Release();
    if (answered) {
        EXPECT_TRUE(ProcessEventsUntil([&] { return boards.ListRequestTimes().size() == 2; }))
            << "the list waited out its back-off after the answer";
    } else {
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return boards.QueriesReturned() == 1 && CMenuControllerTesting::LegacyQuestionsWaiting(*controller) == 0;
        }));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(boards.ListRequestTimes().size(), 1u) << "a failed question cut the back-off short";
        EXPECT_TRUE(CMenuControllerTesting::BoardListBackingOff(*controller));
    }
}

INSTANTIATE_TEST_SUITE_P(Questions, ListBackOffAndLegacyAnswer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Answered") : std::string("Failed");
                         });

TEST_F(MenuControllerTest, AlignerStartsOnceForAConnectedBoard) {
    struct Case {
        std::vector<SBoardStatus> boards;
        size_t starts;
    } cases[] = {{{}, 0}, {{{13, 65}, {8, 65}}, 0}, {{{5, 65}, {0, 65}, {12, 66}}, 1}};
    Start(":/DefaultLayout.xml");
    for (const Case& c : cases) {
        ObserveStarts();
        boards.Set(c.boards);
        controller->executeCustomCommand("bin/Aligner", {});
        const std::vector<SStart> starts = Starts();
        ASSERT_EQ(starts.size(), c.starts) << c.boards.size() << " boards";
        if (c.starts) {
            EXPECT_EQ(starts[0].path, drivers + "/bin/Aligner");
            EXPECT_EQ(starts[0].argv, std::vector<std::string>({drivers + "/bin/Aligner"}));
        }
    }
}

TEST_F(MenuControllerTest, LaunchKeepsTheExactArgumentWords) {
    const std::string record = testenv::MakeTempDir("records");
    chmod(record.c_str(), 0777);
    qputenv("TOOL_STANDIN_RECORD", QByteArray::fromStdString(record));
    const std::string tool = CopyStandIn(drivers + "/bin/My Tool");
    Start(":/DefaultLayout.xml");
    EXPECT_TRUE(controller->launchApplication(kDriversPathKey, "bin/My Tool",
                                              {"--show", "a \"b\" c", "x y", "\"q"}));
    const std::string file = WaitForRecord(record, "My Tool");
    qunsetenv("TOOL_STANDIN_RECORD");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(RecordArguments(file), std::vector<std::string>({tool, "--show", "a \"b\" c", "x y", "\"q"}));

    // Without the directory value nothing is started at all.
    ObserveStarts();
    EXPECT_TRUE(controller->launchApplication("Software\\\\Missing\\\\Value", "bin/My Tool", {}));
    EXPECT_TRUE(Starts().empty());
}

TEST_F(MenuControllerTest, PostWindowMessageForms) {
    std::unique_ptr<CStandIn> toolbar = Server("toolbar", "ORNEX_GLKIT_6");
    Start(":/DefaultLayout.xml");
    struct Case {
        QList<QString> arguments;
        const char* received;  // nullptr: nothing is sent
    } cases[] = {
        {{"ORNEX_GLKIT_6", "", "5"}, "1 5"},
        {{"ORNEX_GLKIT_6", "ignored", "SW_SHOW"}, "1 5"},
        {{"ORNEX_GLKIT_6", "", "0"}, "1 0"},
        {{"ORNEX_GLKIT_6", "", "SW_HIDE"}, "1 0"},
        {{"ORNEX_GLKIT_6", "", "WM_CLOSE"}, "1 16"},
        {{"ORNEX_GLKIT_6", "", "WM_DESTROY"}, "1 2"},
        {{"ORNEX_GLKIT_6", "", "wm_close"}, "1 0"},
        {{"ORNEX_GLKIT_6", "", "1075"}, "1 1075"},
        {{"ORNEX_GLKIT_6", "5"}, nullptr},
        {{"ORNEX_GLKIT_6", "", "5", "x"}, nullptr},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        controller->executeCustomCommand("PostWindowMessage", c.arguments);
        if (c.received) expected.push_back(c.received);
    }
    // A last message shows the ones before it had their turn.
    controller->executeCustomCommand("PostWindowMessage", {"ORNEX_GLKIT_6", "", "99"});
    expected.push_back("1 99");
    EXPECT_EQ(toolbar->Messages(expected.size()), expected);
}

// The opener gets the address as its one argument and none of the tray
// program's descriptors from 3 up, not even those it inherited open across
// exec (as from its own parent).
TEST_F(MenuControllerTest, HelpOpensTheAddressThroughTheOpener) {
    const std::string bin = testenv::MakeTempDir("opener");
    CopyStandIn(bin + "/xdg-open");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
    const int inherited = open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(inherited, 0);
    const int high = fcntl(inherited, F_DUPFD, 240);
    ASSERT_GE(high, 240);
    struct Case {
        QList<QString> arguments;
        const char* query;
    } cases[] = {
        {{"jotpad"}, "project=product-drivers&version=12&system=linux"},
        {{"myproduct", "7"}, "project=myproduct&version=7&system=linux"},
    };
    Start(":/DefaultLayout.xml");
    for (const Case& c : cases) {
        const std::string record = testenv::MakeTempDir("help");
        chmod(record.c_str(), 0777);
        qputenv("TOOL_STANDIN_RECORD", QByteArray::fromStdString(record));
        controller->executeCustomCommand("Help", c.arguments);
        const std::string file = WaitForRecord(record, "xdg-open");
        ASSERT_FALSE(file.empty());
        standin::SRecord opened;
        ASSERT_TRUE(standin::ParseRecord(testenv::ReadFile(file), &opened));
        ASSERT_EQ(opened.argv.size(), 2u);
        EXPECT_NE(opened.argv[1].find(c.query), std::string::npos) << opened.argv[1];
        EXPECT_EQ(opened.argv[1].find("context="), std::string::npos);
        for (int fd : opened.descriptors) EXPECT_LT(fd, 3) << "the opener got descriptor " << fd;
    }
    close(high);
    close(inherited);
    qunsetenv("TOOL_STANDIN_RECORD");
    qputenv("PATH", path);
}

TEST_F(MenuControllerTest, FloatingToolbarEntriesWhenItRunsAndWhenNot) {
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    CopyStandIn(tools + "/bin/Glidekit");
    CopyStandIn(tools + "/bin/Scribe");
    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "not running");
        // The stand-in counts as the running toolbar under its executable's
        // name; under another it only serves the toolbar's messages.
        std::unique_ptr<CStandIn> toolbar = Server(running ? "Glidekit_elf" : "toolbar", "ORNEX_GLKIT_6");
        Start(":/CustomLayout.xml");
        ObserveStarts();
        Entry("Show Glide Kit")->trigger();
        Entry("Hide Glide Kit")->trigger();
        EXPECT_EQ(toolbar->Messages(2), std::vector<std::string>({"1 5", "1 0"}));
        const std::vector<SStart> starts = Starts();
        if (running) {
            EXPECT_TRUE(starts.empty());
        } else {
            ASSERT_EQ(starts.size(), 2u);
            EXPECT_EQ(starts[0].argv, std::vector<std::string>({tools + "/bin/Glidekit", "--show"}));
            EXPECT_EQ(starts[1].argv, std::vector<std::string>({tools + "/bin/Scribe"}));
        }
        controller.reset();
    }
}

TEST_F(MenuControllerTest, ExitRemembersTheToolbarClosesToolsAndReleasesTheView) {
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    CopyStandIn(tools + "/bin/Glidekit");
    CopyStandIn(tools + "/bin/Scribe");
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "not running");
        std::unique_ptr<CStandIn> toolbar = Server(running ? "Glidekit_elf" : "toolbar", "ORNEX_GLKIT_6");
        std::unique_ptr<CStandIn> annotation = Server("annotation", "ScribeUniqueClass");
        Start(":/CustomLayout.xml");
        QPointer<CMenuView> view = View();
        Entry("Exit")->trigger();
        EXPECT_EQ(GetUserInt(kBoardToolsKey, L"GlidekitWasRunning", -1), running ? 1 : 0);
        EXPECT_EQ(toolbar->Messages(1), std::vector<std::string>({"1 16"}));
        EXPECT_EQ(annotation->Messages(1), std::vector<std::string>({"1 16"}));
        EXPECT_EQ(CMenuControllerTesting::View(*controller), nullptr);
        EXPECT_EQ(controller->getModel(), nullptr);
        // The view goes once the entry's signal has returned; its icon at once.
        ASSERT_FALSE(view.isNull());
        EXPECT_FALSE(CMenuViewTesting::TrayIcon(*view)->isVisible());
        ASSERT_TRUE(ProcessEventsUntil([&] { return view.isNull(); }));
        controller.reset();
        // Exit began the ending program's shutdown deadline; the next start
        // is a program of its own.
        ShutdownDeadlineTesting::Clear();
    }

    // The next start reopens the toolbar that ran.
    std::unique_ptr<CStandIn> toolbar = Server("toolbar", "ORNEX_GLKIT_6");
    ObserveStarts();
    Start(":/CustomLayout.xml");
    const std::vector<SStart> starts = Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].argv, std::vector<std::string>({tools + "/bin/Glidekit", "--show"}));
    EXPECT_EQ(starts[1].argv, std::vector<std::string>({tools + "/bin/Scribe"}));
    EXPECT_EQ(toolbar->Messages(1), std::vector<std::string>({"1 5"}));
}

}  // namespace
