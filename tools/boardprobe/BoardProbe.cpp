// boardprobe: a small client of the board service built on the SDK engine.
// It connects (through the per-user port file, or by discovery when that file
// says so), lists the boards from the engine's cache, waits for board-status
// changes for a while, and prints each one. Used by the main job against the
// simulated board service.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "VXSDKEventHandlers.h"
#include "VXSDKInternal.h"

namespace {

void PrintBoards(CVXSDKInternal& engine) {
    const int count = engine.GetBoardCount();
    std::printf("boards: %d known, %d connected\n", count, engine.GetConnectedBoardCount());
    for (int board = 1; board <= count; ++board) {
        CVXSDKStringT<char> name;
        engine.GetBoardDisplayNameA(board, name);
        const int status = engine.GetBoardStatus(board);
        std::printf("  board %d: model %d, status %d, name \"%s\"\n", board, engine.GetBoardModelNumber(board), status,
                    name.m_pString ? name.m_pString : "");
    }
    std::fflush(stdout);
}

class CProbeHandler : public CVXSDK2EventHandler {
public:
    std::atomic<int> m_iChanges{0};
    void OnVXSDKBoardStatusChange() override { ++m_iChanges; }
};

}  // namespace

int main(int argc, char** argv) {
    int waitSeconds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
            waitSeconds = std::atoi(argv[++i]);
        } else {
            std::printf("usage: boardprobe [--wait SECONDS]\n"
                        "Connects to the board service, lists its boards and prints board-status\n"
                        "changes for SECONDS seconds (default 3).\n");
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

    CProbeHandler handler;
    CVXSDKInternal engine(nullptr, 2);
    engine.SetVXSDK2EventHandler(&handler);
    if (!engine.IsConnected()) {
        std::printf("board service: not reachable yet, waiting\n");
        for (int i = 0; i < 50 && !engine.IsConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!engine.IsConnected()) {
        std::printf("board service: not reachable\n");
        return 1;
    }
    std::printf("board service: connected\n");
    PrintBoards(engine);

    int seen = handler.m_iChanges.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (handler.m_iChanges.load() != seen) {
            seen = handler.m_iChanges.load();
            std::printf("board status changed\n");
            PrintBoards(engine);
        }
    }
    engine.SetVXSDK2EventHandler(nullptr);
    return 0;
}
