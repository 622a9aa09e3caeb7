// The rule from the boards' states to the tray icon's state.
#include <gtest/gtest.h>

#include <set>

#include "BoardStateRule.h"

namespace {

struct RuleCase {
    const char* name;
    // Each entry is {status, model}: {13, 65} is a board of model 65 with status 13.
    std::vector<SBoardStatus> boards;
    std::set<int> legacyModels;
    CONNECTION_STATUS expected;
    // Compared exactly, so an unneeded question fails the case just as a missing one does.
    std::set<int> askedModels;  // the models whose legacy answer is asked
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class BoardStateRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(BoardStateRule, GivesTheState) {
    const RuleCase& c = GetParam();
    // A set, so neither the order of the questions nor a repeated one affects the comparison.
    std::set<int> asked;
    const CONNECTION_STATUS state = ComputeConnectionStatus(c.boards, [&](unsigned char model) {
        asked.insert(model);
        return c.legacyModels.count(model) > 0;
    });
    EXPECT_EQ(state, c.expected);
    EXPECT_EQ(asked, c.askedModels);
}

// Status4Alone lists model 65 as legacy yet expects an error and no question, while status 8 on
// legacy model 70 only warns. In the last case {5, 0} is ignored, which leaves {0, 65} and a
// normal state. The names become part of the test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardStateRule,
    ::testing::Values(
        RuleCase{"NoBoards", {}, {}, CONNECTION_ERROR, {}},
        RuleCase{"OnlyModelZero", {{0, 0}, {12, 0}}, {}, CONNECTION_ERROR, {}},
        RuleCase{"Status0", {{0, 65}}, {}, CONNECTION_NORMAL, {65}},
        RuleCase{"Status12", {{12, 65}}, {}, CONNECTION_NORMAL, {65}},
        RuleCase{"Status13", {{13, 65}}, {}, CONNECTION_WARNING, {65}},
        RuleCase{"Status13With5", {{13, 65}, {5, 66}}, {}, CONNECTION_ERROR, {65, 66}},
        RuleCase{"Status4Alone", {{4, 65}}, {65}, CONNECTION_ERROR, {}},
        RuleCase{"Status8Alone", {{8, 65}}, {}, CONNECTION_ERROR, {65}},
        RuleCase{"Status11Alone", {{11, 65}}, {}, CONNECTION_ERROR, {65}},
        RuleCase{"NegativeIsBad", {{0, 65}, {-1, 66}}, {}, CONNECTION_ERROR, {65, 66}},
        RuleCase{"Above13IsBad", {{0, 65}, {14, 66}}, {}, CONNECTION_ERROR, {65, 66}},
        RuleCase{"LegacyWarns", {{0, 70}}, {70}, CONNECTION_WARNING, {70}},
        RuleCase{"LegacyWithBadBoard", {{0, 70}, {5, 65}}, {70}, CONNECTION_ERROR, {65, 70}},
        RuleCase{"LegacyNotConnectedStillWarns", {{8, 70}}, {70}, CONNECTION_WARNING, {70}},
        RuleCase{"ModelZeroSkippedBesideHealthy", {{5, 0}, {0, 65}}, {}, CONNECTION_NORMAL, {65}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

}  // namespace
