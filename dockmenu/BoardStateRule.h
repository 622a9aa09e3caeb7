// The rule that turns the boards' states into the tray icon's state, and
// where the controller reads those states from.
#pragma once

#include <functional>
#include <vector>

#include "MenuInterfaces.h"

// One board as the rule sees it.
struct SBoardStatus {
    int iStatus = 0;              // the service's status code; 4 for a board not in the cache
    unsigned char ucModel = 0;    // model number; 0 for a board to ignore
};

// No boards: error. Boards of model 0 are skipped. A board is bad unless its
// status is 0, 4, 8, 11, 12 or 13, connected with 0 or 12, and warns with 13
// or when its model is a legacy product (asked only when the status is not
// 4). Any warning gives warning, or error when a board is bad; without
// warnings, a bad board or no connected board gives error, else normal.
CONNECTION_STATUS ComputeConnectionStatus(const std::vector<SBoardStatus>& boards,
                                          const std::function<bool(unsigned char model)>& isLegacyProduct);

// The board values the controller reads: the SDK's board cache in the
// program, a table in tests. ReadBoards may be called from any thread and
// never waits for the service; the blocking requests (RequestBoardList,
// QueryLegacyProduct) are made only on the controller's own threads.
class IBoardStateSource {
public:
    virtual ~IBoardStateSource() {}
    // The boards of the cached list, numbered 1 to its size, without asking
    // the service. True when the list is current (it came since the last
    // (re)connection); false while it is still to be asked for.
    virtual bool ReadBoards(std::vector<SBoardStatus>& boards) = 0;
    // Asks the service for the list unless it is current: 0 when it is
    // current afterwards, -2 when no list came in time, -3 when not
    // connected.
    virtual int RequestBoardList() = 0;
    // The request's status: 0 when the service answered (legacy is then its
    // answer), -2 without an answer in time, -3 when not connected, -1 for
    // an answer that does not decode.
    virtual int QueryLegacyProduct(unsigned char model, bool& legacy) = 0;
};
