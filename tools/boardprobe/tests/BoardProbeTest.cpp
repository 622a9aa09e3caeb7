// boardprobe as its own process against the simulated service: it lists the
// boards by their numbers, with a non-ASCII name in the locale's text, and
// prints every event the SDK2 facades raise: each event of the catalogue
// scenario (one for every message id the SDK handles), and the README's
// recipe on the demo scenario, with the boardsim program.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BoardSim.h"
#include "BoardSimWire.h"
#include "Scenario.h"

extern char** environ;

namespace {

const int kWaitMs = 10000;

// The probe with its standard output on a pipe, in the test's HOME (where
// the simulated service writes its port file) and a UTF-8 locale.
class CProbe {
public:
    ~CProbe() {
        if (m_iOut >= 0) close(m_iOut);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool Start(const std::vector<std::string>& args) { return Start(BOARDPROBE_EXE, args); }

    bool Start(const std::string& exe, const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = exe;
        std::vector<std::string> words = args;
        std::vector<char*> argv{&program[0]};
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.compare(0, 3, "LC_") != 0 && entry.compare(0, 5, "LANG=") != 0) environment.push_back(entry);
        }
        environment.push_back("LC_ALL=C.UTF-8");
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_iOut = out[0];
        if (rc != 0) m_pid = -1;
        return rc == 0;
    }

    // Reads lines until one equals `line` (or, with `prefix`, begins with
    // it); false at the end of the output or after the time-out.
    bool WaitForLine(const std::string& line, bool prefix = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            for (size_t nl; (nl = m_sBuffer.find('\n')) != std::string::npos;) {
                m_Lines.push_back(m_sBuffer.substr(0, nl));
                m_sBuffer.erase(0, nl + 1);
                if (prefix ? m_Lines.back().compare(0, line.size(), line) == 0 : m_Lines.back() == line) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_iOut, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(m_iOut, buffer, sizeof buffer);
            if (n <= 0) return false;
            m_sBuffer.append(buffer, static_cast<size_t>(n));
        }
    }

    // Waits for the probe to end by itself; its exit code.
    int Wait() {
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The next line that begins with "event: ". A board status change
    // comes on its own too (the first board list fetched raises one): it is
    // passed over unless `statusChange` asks for it.
    bool NextEvent(std::string* event, bool statusChange = false) {
        for (;;) {
            if (!WaitForLine("event: ", true)) return false;
            *event = m_Lines.back();
            if (statusChange || *event != "event: OnVXSDKBoardStatusChange()") return true;
        }
    }

    void Stop() {
        if (m_pid > 0) kill(m_pid, SIGTERM);
    }

    std::string Output() const {
        std::string all;
        for (const std::string& l : m_Lines) all += l + "\n";
        return all + m_sBuffer;
    }

private:
    pid_t m_pid = -1;
    int m_iOut = -1;
    std::string m_sBuffer;
    std::vector<std::string> m_Lines;
};

boardsim::SBoardSettings Board(int number, int status, int model, const std::string& name) {
    boardsim::SBoardSettings board;
    board.iBoardNumber = number;
    board.iStatus = status;
    board.ucModelNumber = static_cast<uint8_t>(model);
    board.sDisplayName = name;
    return board;
}

TEST(BoardProbe, ListsBoardsByNumberAndPrintsTheStatusChange) {
    boardsim::CBoardSim sim;
    sim.SetBoards({Board(1, 0, 65, "Tafel \xC3\x84"), Board(5, 4, 142, "Board 5")});
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CProbe probe;
    // Long enough for any load; the test ends it once it has seen the event.
    ASSERT_TRUE(probe.Start({"--wait", "60"}));
    ASSERT_TRUE(probe.WaitForLine("board service: connected")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("boards: 2 known, 1 connected")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("  board 1: model 65, status 0, name \"Tafel \xC3\x84\"")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("  board 5: model 142, status 4, name \"Board 5\"")) << probe.Output();

    ASSERT_TRUE(sim.SetBoardStatus(5, 0));
    ASSERT_TRUE(probe.WaitForLine("event: OnVXSDKBoardStatusChange()")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("boards: 2 known, 2 connected")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("  board 5: model 142, status 0, name \"Board 5\"")) << probe.Output();
}

// Each event of the catalogue scenario and the operations of the SDK2
// families it raises, in their order. The answer to the HID-only question
// (350) reaches only SDK3 handlers: the probe prints nothing for it.
struct SCatalogueEvent {
    const char* name;
    std::vector<std::string> operations;
};

const SCatalogueEvent kCatalogue[] = {
    {"xy-down", {"OnXYDown"}},
    {"tool-pen", {"OnPen"}},
    {"button-print", {"OnPrint", "OnPenTrayButton"}},
    {"xy-nonprojected-down", {"OnXYNonProjectedDown"}},
    {"xml-annotation", {"OnXMLAnnotW", "OnXMLAnnotA"}},
    {"tool-xml", {"OnXMLToolChangeW", "OnXMLToolChangeA"}},
    {"tracker-data", {"OnTavoTrackerData"}},
    {"raw-width-height", {"OnTavoRawWidthHeight"}},
    {"aspect-delta", {"OnTavoAspectRatioAndDeltaAngles"}},
    {"flash-completed", {"OnTavoFWFlashCompletedPercentage"}},
    {"flash-total", {"OnTavoFWFlashTotalPercentage"}},
    {"flash-result", {"OnTavoFWFlashResult"}},
    {"target-sector", {"OnTavoDeviceTargetSectorInProgress"}},
    {"flash-wizard-result", {"OnTavoFWFlashWizardResult"}},
    {"camera-pixels", {"OnTavoCameraPixels"}},
    {"row-delay", {"OnRow_Delay"}},
    {"frame-delay", {"OnFrame_Delay"}},
    {"start-col", {"OnStart_Col"}},
    {"start-row", {"OnStart_Row"}},
    {"atod-gain", {"OnAtod_Gain"}},
    {"row-integration", {"OnRow_Integration"}},
    {"error-log-changed", {"OnErrorLogChanged"}},
    {"camera-serial-numbers", {"OnTavoCamSerialNumsW", "OnTavoCamSerialNumsA"}},
    {"fw-versions", {"OnTavoFwVersions"}},
    {"fw-checksums", {"OnTavoFwChecksums"}},
    {"fw-upgrade-info", {"OnTavoFwUpgradeInfo"}},
    {"xy-raw-down", {"OnXYDownRaw"}},
    {"calibrate-next-point", {"OnTavoCalibrateGotoNextPt"}},
    {"camera-enumeration", {"OnVXSDKCameraEnumerationState"}},
    {"camera-support-mode", {"OnVXSDK3CameraSupportMode"}},
    {"fw-file-not-found", {"OnTAVOFWFileNotFoundW", "OnTAVOFWFileNotFoundA"}},
    {"bring-up-acetate", {"OnBringUpAcetate", "OnBringUpAcetateOnBoardOrTile"}},
    {"xy-to-window-down", {"OnXYDown"}},
    {"all-cameras-alive", {"OnTavoAllCamsAlive"}},
    {"calibration-data", {"OnTavoCalibrationData"}},
    {"multi-pointer-mode", {"OnTavoMultiPointerMode"}},
    {"device-check-upgrade", {"OnDeviceCheckUpgrade"}},
    {"device-flash-percentage", {"OnDeviceFlashPercentage"}},
    {"device-flash-step", {"OnDeviceFlashStep"}},
    {"device-flash-error", {"OnDeviceFlashError"}},
    {"board-test", {"OnBoardTestMsg"}},
    {"hardware-version",
     {"OnDeviceHardwareVersionA", "OnDeviceHardwareVersionWithBoardA", "OnDeviceHardwareVersionWithBoardW"}},
    {"mouse-state", {"OnMouseStateChange"}},
    {"raw-data", {"OnRawDataFromController"}},
    {"battery-low", {"OnUpdateBatteryStatus"}},
    {"stylus-tip", {"OnUpdateStylusTipStatus"}},
    {"right-click-bubble", {"OnRightClickBubble"}},
    {"lorix-state", {"OnUpdateLorixStatus"}},
    {"mute-board-1", {"OnBoardMute"}},
    {"pen-tray-missing", {"OnPenTrayExists"}},
    {"hardware-parameter", {"OnGetHardwareParameter"}},
    {"bubble-notification", {"OnBubbleNotification"}},
    {"galvest-battery", {"OnGalvestBatteryStatus"}},
    {"contact", {"OnMultiPointContact"}},
    {"gesture-down", {"OnGestureDown"}},
    {"camera-positions", {"OnTavoCameraPositions"}},
    {"board-capabilities", {"OnBoardCapabilities"}},
    {"firmware-checksums", {"OnFirmwareChecksumsW", "OnFirmwareChecksumsA"}},
    {"qz-calibration-started", {"OnQZCalibrationStarted"}},
    {"qz-calibration-canceled", {"OnQZCalibrationCanceled"}},
    {"qz-calibration-finished", {"OnQZCalibrationFinished"}},
    {"qz-calibration-status", {"OnQZCalibrationStatus"}},
    {"qz-calibration-point-query", {"OnQZCalibrationPointQuery"}},
    {"calibrate-target-color", {"OnCalibrateTargetColorChange"}},
    {"int-hardware-parameter", {"OnGetIntHardwareParameter"}},
    {"calibration-error", {"OnTavoCalibrationError"}},
    {"tracker-data-ex", {"OnTavoTrackerDataEx"}},
    {"proximity-state", {"OnProximityStateChange"}},
    {"gesture-ex-down", {"OnGestureDownEx"}},
    {"window-state", {"OnWindowState"}},
    {"volume", {"OnVolume"}},
    {"mute", {"OnMute"}},
    {"calligraphic-ink-default", {"OnCalligraphicInkDefault"}},
    {"attribution", {"OnAttributionStateChange"}},
    {"hid-only", {}},
    {"vdq-scaler-version", {"OnVDQScalerVersion"}},
    {"boards", {"OnVXSDKBoardStatusChange"}},
};

TEST(BoardProbe, PrintsEveryEventTheCatalogueScenarioPushes) {
    boardsim::SScenario scenario;
    std::string error;
    ASSERT_TRUE(boardsim::LoadScenario(BOARDSIM_CATALOGUE, &scenario, &error)) << error;
    boardsim::CBoardSim sim;
    scenario.ApplyTo(sim);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CProbe probe;
    ASSERT_TRUE(probe.Start({"--wait", "120"}));
    ASSERT_TRUE(probe.WaitForLine("board service: connected")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("boards: ", true)) << probe.Output();
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, 10000));

    // Every event with a message id of its own is in the table.
    std::set<std::string> listed;
    for (const SCatalogueEvent& e : kCatalogue) listed.insert(e.name);
    for (const boardsim::SScenarioEvent& e : scenario.events) {
        if (e.iDelayMs != 0) continue;
        EXPECT_EQ(listed.count(e.sName), 1u) << e.sName << " is not in the table";
    }

    for (const SCatalogueEvent& e : kCatalogue) {
        const boardsim::SScenarioEvent* event = scenario.FindEvent(e.name);
        ASSERT_NE(event, nullptr) << e.name;
        const boardsim::Bytes content = event->bBoards ? boardsim::EncodeBoardSettingsList(sim.Boards()) : event->content;
        ASSERT_EQ(sim.PushEvent(event->iId, content), 1) << e.name;
        for (const std::string& operation : e.operations) {
            std::string line;
            ASSERT_TRUE(probe.NextEvent(&line, operation == "OnVXSDKBoardStatusChange"))
                << e.name << ": no " << operation << "\n"
                << probe.Output();
            EXPECT_EQ(line.substr(0, line.find('(')), "event: " + operation) << e.name << ": " << line;
        }
    }
    // After the last event nothing more: the one that raises no SDK2 event
    // printed nothing.
    ASSERT_EQ(sim.PushEvent(261, scenario.FindEvent("pen-tray-missing")->content), 1);
    std::string line;
    ASSERT_TRUE(probe.NextEvent(&line)) << probe.Output();
    EXPECT_EQ(line, "event: OnPenTrayExists(1, false)");
}

// The README's recipe: the boardsim program on the demo scenario, the probe
// beside it. The pen tray of board 2 reports itself missing shortly after
// the probe registers.
TEST(BoardProbe, TheReadmeRecipePrintsTheDemoScenariosPenTrayEvent) {
    CProbe service;
    ASSERT_TRUE(service.Start(BOARDSIM_EXE, {"--keep-running", "--scenario", BOARDSIM_DEMO, "--port", "0"}));
    ASSERT_TRUE(service.WaitForLine("listening port=", true)) << service.Output();
    CProbe probe;
    ASSERT_TRUE(probe.Start({"--wait", "3"}));
    ASSERT_TRUE(probe.WaitForLine("  board 2: model 65, status 13, name \"Board 2\"")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("event: OnPenTrayExists(2, false)")) << probe.Output();
    EXPECT_EQ(probe.Wait(), 0) << probe.Output();
    service.Stop();
    EXPECT_EQ(service.Wait(), 0) << service.Output();
}

TEST(BoardProbe, EndsAfterItsWait) {
    boardsim::CBoardSim sim;
    sim.SetBoards({Board(2, 0, 65, "Board 2")});
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CProbe probe;
    ASSERT_TRUE(probe.Start({"--wait", "0"}));
    ASSERT_TRUE(probe.WaitForLine("  board 2: model 65, status 0, name \"Board 2\"")) << probe.Output();
    EXPECT_EQ(probe.Wait(), 0) << probe.Output();
}

TEST(BoardProbe, UsageForAnUnknownArgument) {
    CProbe probe;
    ASSERT_TRUE(probe.Start({"--bogus"}));
    ASSERT_TRUE(probe.WaitForLine("usage: boardprobe [--wait SECONDS]")) << probe.Output();
    EXPECT_EQ(probe.Wait(), 2);
}

}  // namespace
