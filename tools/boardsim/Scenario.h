// Scenario files of the `boardsim` program (JSON): boards with their
// settings records, canned replies, scripted events. See README.md.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "BoardSim.h"

namespace boardsim {

struct SScenarioEvent {
    std::string sName;
    int32_t iId = 0;
    Bytes content;
    bool bBoards = false;  // the content is the current board list
    bool bOnConnect = false;  // sent to every newly registered connection
    bool bOnStart = false;    // sent to every registered connection after each start
    int iDelayMs = 0;         // after this delay (also when pushed by command)
};

// A one-way message sent at a fixed rate ("floods").
struct SScenarioFlood {
    int32_t iId = 0;
    Bytes content;
    int iPerSecond = 0;
};

struct SScenario {
    std::string sDescription;
    int iPort = -1;          // -1: not given
    int iDiscoveryPort = -1;  // -1: not given
    bool bMulticast = false;
    bool bEcho = true;
    EHandshakeMode eHandshake = EHandshakeMode::Correct;
    int iHandshakeByteIntervalMs = -1;  // -1: not given
    bool bSilentAfterHandshake = false;
    // Which of the settings above the file gives: a later file of several
    // (--scenario given more than once) changes only what it gives.
    bool bHasBoards = false, bHasHandshake = false, bHasEcho = false, bHasSilent = false;
    std::vector<SBoardSettings> boards;
    std::vector<SScenarioFlood> floods;
    int iFlapBoards = 0;  // "flap": boards changing status, 0: none
    int iFlapPerSecond = 0;
    int32_t aFlapStatus[2] = {0, 4};
    std::vector<std::function<void(CBoardSim&)>> replies;
    std::vector<SScenarioEvent> events;

    // Boards, replies, modes and streams onto a service.
    void ApplyTo(CBoardSim& sim) const;
    const SScenarioEvent* FindEvent(const std::string& name) const;
};

// Reads a scenario file; false with a reason on any error.
bool LoadScenario(const std::string& path, SScenario* out, std::string* error);

}  // namespace boardsim
