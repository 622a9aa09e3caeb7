// A bubble click callback for tests: it records the last call and counts
// them. One recorder per test binary.
#pragma once

namespace {

struct Clicks {
    int calls = 0;
    int id = -1, board = -1, extra = -1;
};
Clicks g_clicks;
void RecordClick(int id, int board, int extra) {
    ++g_clicks.calls;
    g_clicks.id = id;
    g_clicks.board = board;
    g_clicks.extra = extra;
}

}  // namespace
