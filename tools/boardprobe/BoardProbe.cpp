// boardprobe: the smallest real client of the board SDK, on its public
// facades only. It connects to the board service (through the per-user port
// file, or by discovery when that file says so), lists the boards by their
// numbers, then prints the events it receives for a while. Events are
// dispatched on the probe's own thread through VXSDKProcessData, as a
// program with an event loop does. Used by the main job against the
// simulated board service.
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "VXSDK2.h"

namespace {

// A board number travels in the low 8 bits of a pointer id.
const int kMaxBoardNumber = 255;
// The status the cache gives a board it does not hold.
const int kStatusAbsent = 4;

void PrintBoards(CVXSDK2& sdk, CVXSDK2Advanced& advanced, CVXSDK2BoardSettings& settings) {
    const int count = sdk.VXSDKGetBoardCount();
    std::printf("boards: %d known, %d connected\n", count, sdk.VXSDKGetConnectedBoardCount());
    int listed = 0;
    for (int board = 0; board <= kMaxBoardNumber && listed < count; ++board) {
        const int status = advanced.VXSDKGetBoardStatus(board);
        const int model = settings.VXSDKGetBoardModelNumber(board);
        // A board not in the cache reads as absent, of model 0.
        if (status == kStatusAbsent && model == 0) continue;
        ++listed;
        CVXSDKStringT<char> name;
        settings.VXSDKGetBoardDisplayNameA(board, name);
        std::printf("  board %d: model %d, status %d, name \"%s\"\n", board, model, status,
                    name.m_pString ? name.m_pString : "");
    }
    if (listed < count) std::printf("  %d more absent\n", count - listed);
    std::fflush(stdout);
}

// Prints the main family's board events. The engine calls
// OnMessageReceived on its delivering thread; everything else runs on the
// probe's thread inside VXSDKProcessData.
class CProbeHandler : public CVXSDK2EventHandler {
public:
    std::atomic<bool> m_bQueued{false};
    bool m_bStatusChanged = false;

    bool OnMessageReceived() override {
        m_bQueued.store(true);
        return true;
    }
    void OnVXSDKBoardStatusChange() override {
        std::printf("event: board status changed\n");
        m_bStatusChanged = true;
    }
    void OnAttributionStateChange(VXSDK_ATTR_STATE state) override { Print("attribution state", state); }
    void OnNoTool(int board) override { Print("no tool on board", board); }
    void OnPen(int board) override { Print("pen on board", board); }
    void OnEraser(int board) override { Print("eraser on board", board); }
    void OnRectangle(int board) override { Print("rectangle on board", board); }
    void OnLine(int board) override { Print("line on board", board); }
    void OnCircle(int board) override { Print("circle on board", board); }
    void OnStamp(int board) override { Print("stamp on board", board); }
    void OnPrint(int board) override { Print("print button on board", board); }
    void OnNext(int board) override { Print("next button on board", board); }
    void OnPrevious(int board) override { Print("previous button on board", board); }
    void OnClear(int board) override { Print("clear button on board", board); }

private:
    static void Print(const char* what, int value) { std::printf("event: %s %d\n", what, value); }
};

int Usage(const char* arg) {
    std::printf("usage: boardprobe [--wait SECONDS]\n"
                "Connects to the board service, lists its boards and prints the events it\n"
                "receives for SECONDS seconds (default 3).\n");
    return std::strcmp(arg, "--help") == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Board names are converted to the locale's multibyte text.
    std::setlocale(LC_ALL, "");
    int waitSeconds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc)
            waitSeconds = std::atoi(argv[++i]);
        else
            return Usage(argv[i]);
    }

    CProbeHandler handler;
    CVXSDK2 sdk(true);
    CVXSDK2Advanced advanced(&sdk);
    CVXSDK2BoardSettings settings(&sdk);
    sdk.SetEventHandler(&handler);
    if (!advanced.VXSDKIsConnected()) {
        std::printf("board service: not reachable yet, waiting\n");
        std::fflush(stdout);
        for (int i = 0; i < 50 && !advanced.VXSDKIsConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!advanced.VXSDKIsConnected()) {
        std::printf("board service: not reachable\n");
        sdk.SetEventHandler(nullptr);
        return 1;
    }
    std::printf("board service: connected\n");
    // The first list fetched raises a status change of its own.
    PrintBoards(sdk, advanced, settings);
    handler.m_bStatusChanged = false;

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!handler.m_bQueued.exchange(false)) continue;
        sdk.VXSDKProcessData();
        if (handler.m_bStatusChanged) {
            handler.m_bStatusChanged = false;
            PrintBoards(sdk, advanced, settings);
        }
        std::fflush(stdout);
    }
    sdk.SetEventHandler(nullptr);
    return 0;
}
