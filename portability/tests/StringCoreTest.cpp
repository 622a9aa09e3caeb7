// Rules that the twins share through their one core and that once differed
// between them, run over CAtlString and CAtlStringA.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StringTestUtil.h"

using namespace strtest;

namespace {

template <class S>
class StringCore : public ::testing::Test {};

using StringTypes = ::testing::Types<CAtlString, CAtlStringA>;
TYPED_TEST_SUITE(StringCore, StringTypes);

// A single 0 character is inserted like any other character: the length
// grows by one, the block grows to exactly the new length when full, and the
// new length is returned. (The narrow twin once took it as an empty text and
// changed nothing.)
TYPED_TEST(StringCore, InsertingAZeroCharacter) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    struct Row {
        int index;
        int at;  // where the 0 lands
    };
    const std::vector<Row> rows = {{1, 1}, {0, 0}, {2, 2}, {99, 2}, {-3, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "index " << row.index);
        S s = Traits<S>::Make("ab");
        S shared(s);
        EXPECT_EQ(3, s.Insert(row.index, C(0)));
        EXPECT_EQ(3, s.GetLength());
        EXPECT_EQ(3, s.GetAllocLength());
        EXPECT_EQ(C(0), s.GetString()[row.at]);
        EXPECT_EQ(C(0), s.GetString()[3]);
        std::basic_string<C> expected;
        expected.push_back(C('a'));
        expected.push_back(C('b'));
        expected.insert(expected.begin() + row.at, C(0));
        EXPECT_EQ(expected, std::basic_string<C>(s.GetString(), s.GetLength()));
        EXPECT_EQ("ab", Traits<S>::Text(shared));  // the copy is not touched
    }
}

}  // namespace
