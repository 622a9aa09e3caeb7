/*
 * Gathers three flags over the boards and decides only after the loop, so their order does not
 * matter.
 */
#include "BoardStateRule.h"

CONNECTION_STATUS ComputeConnectionStatus(const std::vector<SBoardStatus>& boards,
                                          const std::function<bool(unsigned char model)>& isLegacyProduct) {
    if (boards.empty()) return CONNECTION_ERROR;
    bool bad = false;
    bool connected = false;
    bool warning = false;
    for (const SBoardStatus& board : boards) {
        if (board.ucModel == 0) continue;
        const int status = board.iStatus;
        if (status != 0 && status != 4 && status != 8 && status != 11 && status != 12 && status != 13) bad = true;
        if (status == 0 || status == 12) connected = true;
        if (status == 13) warning = true;
        // Asked even when a warning is already set, so the callback hears of each such model.
        if (status != 4 && isLegacyProduct(board.ucModel)) warning = true;
    }
    if (warning) return bad ? CONNECTION_ERROR : CONNECTION_WARNING;
    // Without legacy models, statuses 0 and 8 give normal; 8 alone connects nothing and gives
    // error.
    return bad || !connected ? CONNECTION_ERROR : CONNECTION_NORMAL;
}
