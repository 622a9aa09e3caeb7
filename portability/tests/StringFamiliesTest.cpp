// Table tests of the operation families, run over CAtlString and CAtlStringA
// (the rows hold ASCII text, where the twins behave alike).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StringTestUtil.h"

using namespace strtest;

namespace {

// Runs tables of string operations twice, once per string type, and checks the text, the returned
// number and how blocks are shared. Make turns ASCII literals into the type under test and Text
// turns results back into std::string, so one set of rows serves wide and narrow characters. Block
// state is read from outside: Shares and IsNil compare text pointers, and Refs reads the count in
// the header just before the text. A count of 1 means a private block, a higher one a shared
// block, and -1 marks both the shared empty block and a locked one.
template <class S>
class StringFamilies : public ::testing::Test {
protected:
    using T = Traits<S>;
    // Static so that the table lambdas, which capture nothing, can call it as TestFixture::Make.
    static S Make(const char* text) { return T::Make(text); }
    static std::string Text(const S& s) { return T::Text(s); }
};

using StringTypes = ::testing::Types<CAtlString, CAtlStringA>;
TYPED_TEST_SUITE(StringFamilies, StringTypes);

// ---- sharing and copy-on-write ----

TYPED_TEST(StringFamilies, EmptyValuesPointAtTheSharedEmptyBlock) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    // The rows hold makers rather than finished strings, so each string is built inside the loop,
    // under the trace that names its row.
    const std::vector<std::pair<const char*, std::function<S()>>> rows = {
        {"default", [] { return S(); }},
        {"null text", [] { return S(static_cast<const C*>(nullptr)); }},
        {"empty text", [] { return TestFixture::Make(""); }},
        {"zero repeat", [] { return S(C('x'), 0); }},
        {"negative repeat", [] { return S(C('x'), -3); }},
        {"zero count", [] { return S(static_cast<const C*>(nullptr), 0); }},
        {"empty QString", [] { return S(QString()); }},
        {"copy of empty",
         [] {
             // S(e) makes the copy constructor run on an empty source, so the row tests a real
             // copy and not just e handed out.
             S e;
             return S(e);
         }},
        {"Left(0)", [] { return TestFixture::Make("abc").Left(0); }},
        {"Mid past end", [] { return TestFixture::Make("abc").Mid(9); }},
        {"empty + empty", [] { return S() + S(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        S s = row.second();
        EXPECT_TRUE(IsNil(s));
        EXPECT_EQ(0, s.GetLength());
        // Reading index 0 of an empty string has to work, so the shared empty block must carry a
        // terminator of its own.
        EXPECT_EQ(C(0), s.GetString()[0]);
        EXPECT_EQ(-1, Refs(s));
    }
    EXPECT_EQ(-1, Refs(S()));  // the shared block's count never changes
}

// Each row changes one of two strings that sit on the same block. The change must go to a private
// block, leave the other string's text alone and give back the reference to the old block, so its
// count drops from 2 to 1.
TYPED_TEST(StringFamilies, CopiesShareUntilOneChanges) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    struct Row {
        const char* name;
        std::function<void(S&)> change;
        const char* expected;
    };
    // Temporaries such as Make("!") live until the end of the full expression, so the pointer
    // taken from them stays valid during the call. The GetBuffer row writes through the returned
    // pointer, which means the block must be made private before that pointer is handed out.
    const std::vector<Row> rows = {
        {"MakeUpper", [](S& s) { s.MakeUpper(); }, "ABCD"},
        {"MakeLower", [](S& s) { s.MakeLower(); }, "abcd"},
        {"MakeReverse", [](S& s) { s.MakeReverse(); }, "dcba"},
        {"SetAt", [](S& s) { s.SetAt(0, C('x')); }, "xbcd"},
        {"Insert char", [](S& s) { s.Insert(1, C('-')); }, "a-bcd"},
        {"Insert text", [](S& s) { s.Insert(4, TestFixture::Make("!").GetString()); }, "abcd!"},
        {"Delete", [](S& s) { s.Delete(0, 1); }, "bcd"},
        {"Replace char", [](S& s) { s.Replace(C('a'), C('z')); }, "zbcd"},
        {"Replace text",
         [](S& s) { s.Replace(TestFixture::Make("bc").GetString(), TestFixture::Make("X").GetString()); }, "aXd"},
        {"Remove", [](S& s) { s.Remove(C('c')); }, "abd"},
        {"TrimLeft", [](S& s) { s.TrimLeft(C('a')); }, "bcd"},
        {"TrimRight", [](S& s) { s.TrimRight(C('d')); }, "abc"},
        {"operator+=", [](S& s) { s += C('e'); }, "abcde"},
        {"GetBuffer(n)", [](S& s) { s.GetBuffer(10)[0] = C('Q'); }, "Qbcd"},
        {"ReleaseBuffer", [](S& s) { s.ReleaseBuffer(2); }, "ab"},
        {"Truncate", [](S& s) { s.Truncate(1); }, "a"},
        {"Empty", [](S& s) { s.Empty(); }, ""},
        {"assign", [](S& s) { s = TestFixture::Make("other"); }, "other"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const S original = this->Make("abcd");
        S copy(original);
        // Fatal checks: if the two strings did not start on one block, the expectations after the
        // change would say nothing about copy-on-write.
        ASSERT_TRUE(Shares(original, copy));
        ASSERT_EQ(2, Refs(original));
        row.change(copy);
        EXPECT_EQ("abcd", this->Text(original));
        EXPECT_EQ(row.expected, this->Text(copy));
        EXPECT_FALSE(Shares(original, copy));
        EXPECT_EQ(1, Refs(original));
    }
}

TYPED_TEST(StringFamilies, AssignmentSharesAndReleases) {
    using S = TypeParam;
    S a = this->Make("abc");
    S b = this->Make("xyz");
    b = a;
    EXPECT_TRUE(Shares(a, b));
    EXPECT_EQ(2, Refs(a));
    // same is b under another name, so the next line has one string as source and target. An
    // assignment that took a reference without giving one back would leave a count of 3.
    const auto& same = b;
    b = same;  // self-assignment changes nothing
    EXPECT_EQ(2, Refs(a));
    {
        // The inner scope ends the life of c, and its destructor must return the third reference:
        // the count goes 2, 3, 2.
        S c(a);
        EXPECT_EQ(3, Refs(a));
    }
    EXPECT_EQ(2, Refs(a));
    // Emptying a shared string moves it to the shared empty block instead of cutting the text in
    // place, which would also empty a.
    b.Empty();
    EXPECT_TRUE(IsNil(b));
    EXPECT_EQ(1, Refs(a));
}

TYPED_TEST(StringFamilies, ALockedBufferIsCopiedNotShared) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    S locked = this->Make("abc");
    S early(locked);
    // early still refers to the same block here. If LockBuffer did not fork first, writes through
    // p would show up in early.
    C* p = locked.LockBuffer();
    EXPECT_EQ(locked.GetString(), p);
    EXPECT_FALSE(Shares(locked, early));  // LockBuffer made the block private first
    EXPECT_EQ(-1, Refs(locked));

    // The holder of p may write to the locked block at a moment of its own choosing, so a copy has
    // to take the text into a new block with a count of 1.
    S copy(locked);
    EXPECT_FALSE(Shares(locked, copy));
    EXPECT_EQ("abc", this->Text(copy));
    EXPECT_EQ(1, Refs(copy));

    S assigned = this->Make("zz");
    assigned = locked;
    EXPECT_FALSE(Shares(locked, assigned));
    EXPECT_EQ("abc", this->Text(assigned));

    // Assigning onto the locked string writes into its own block.
    locked = this->Make("xy");
    // p must stay valid for as long as the lock lasts. Taking over the source's block, as an
    // unlocked string does, would leave p pointing at a block the string no longer uses. The two
    // characters of "xy" fit into the block made for "abc".
    EXPECT_EQ(p, locked.GetString());
    EXPECT_EQ("xy", this->Text(locked));
    EXPECT_EQ(-1, Refs(locked));

    // Empty keeps a locked block.
    locked.Empty();
    // An unlocked string moves to the shared empty block on Empty; a locked one keeps its block
    // and just gets length 0, again so that p stays good.
    EXPECT_EQ(p, locked.GetString());
    EXPECT_EQ(0, locked.GetLength());

    locked = this->Make("abc");
    // Unlocking turns the -1 back into an ordinary count of 1, after which copies share the block
    // again.
    locked.UnlockBuffer();
    EXPECT_EQ(1, Refs(locked));
    S shared(locked);
    EXPECT_TRUE(Shares(locked, shared));
    // Unlocking a block that was never locked keeps its count.
    shared.UnlockBuffer();
    // Setting the count to 1 here would let the first of the two strings to go free the block
    // under the other.
    EXPECT_EQ(2, Refs(locked));
}

TYPED_TEST(StringFamilies, BlocksAreSizedExactly) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    S s = this->Make("abc");
    EXPECT_EQ(3, s.GetAllocLength());
    // The block is full at 3, so the append must grow it, and it grows to exactly 4 with no spare
    // room for later appends.
    s += C('d');
    EXPECT_EQ(4, s.GetAllocLength());
    s = "x";  // a shorter assignment from a C text reuses the block
    EXPECT_EQ(4, s.GetAllocLength());
    EXPECT_EQ(1, s.GetLength());
    // FreeExtra cuts the block from 4 to the current length of 1.
    s.FreeExtra();
    EXPECT_EQ(1, s.GetAllocLength());
    // Asking for room of 10 enlarges the block but keeps both text and length, so the caller can
    // go on from the old content.
    C* buffer = s.GetBuffer(10);
    EXPECT_EQ(10, s.GetAllocLength());
    EXPECT_EQ(1, s.GetLength());
    EXPECT_EQ(C('x'), buffer[0]);
    // The length is set to 2 although nothing has been written at index 1, so that character is
    // not checked, only the terminator behind it.
    s.GetBufferSetLength(2);
    EXPECT_EQ(2, s.GetLength());
    EXPECT_EQ(C(0), s.GetString()[2]);
}

// Four threads each make and drop two references to one block 20000 times. A count that is not
// updated atomically would lose steps and end at a number other than 1, or reach zero early and
// free the text while it is in use.
TYPED_TEST(StringFamilies, CountsStayRightWhenThreadsCopyOneBlock) {
    using S = TypeParam;
    const S shared = this->Make("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                S copy(shared);
                // The default-constructed string starts on the shared empty block, so the threads
                // also leave that block at the same time, and its count has to stay out of the
                // race.
                S other;
                other = copy;
            }
        });
    }
    // shared is captured by reference and its count is still moving until the threads end, so
    // joining must come before the checks.
    for (auto& th : threads) th.join();
    EXPECT_EQ(1, Refs(shared));
    EXPECT_EQ("shared between threads", this->Text(shared));
}

// ---- tokenizing ----

TYPED_TEST(StringFamilies, TokenizeLoops) {
    using S = TypeParam;
    struct Row {
        const char* text;
        const char* delims;
        std::vector<std::pair<std::string, int>> steps;  // token and position after each call
    };
    // The position after a call is the start of the next token, with a run of delimiters skipped.
    // In "a,,b," the first call returns "a" and skips the commas at 1 and 2, giving 3; the second
    // returns "b", finds nothing after the comma at 4 and gives -1. An empty delimiter set yields
    // the whole text as one token.
    const std::vector<Row> rows = {
        {"a,b", ",", {{"a", 2}, {"b", -1}}},
        {",,x,,", ",", {{"x", -1}}},
        {"a,,b,", ",", {{"a", 3}, {"b", -1}}},
        {"a b  c", " ", {{"a", 2}, {"b", 5}, {"c", -1}}},
        {",,,", ",", {{"", -1}}},
        {"", ",", {{"", -1}}},
        {"abc", "", {{"abc", -1}}},
        {"k=v;x", "=;", {{"k", 2}, {"v", 4}, {"x", -1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const S text = this->Make(row.text);
        const S delims = this->Make(row.delims);
        int pos = 0;
        std::vector<std::pair<std::string, int>> steps;
        // The last token and the position -1 arrive from the same call, so the token is recorded
        // before the position is tested. The limit of 10 steps ends the loop if the position never
        // becomes -1.
        do {
            S token = text.Tokenize(delims.GetString(), pos);
            steps.emplace_back(this->Text(token), pos);
        } while (pos != -1 && steps.size() < 10);
        EXPECT_EQ(row.steps, steps);
    }
    // A start below zero or past the end gives an empty token and sets the position to -1, so a
    // loop over it stops at once.
    int negative = -4;
    EXPECT_EQ("", this->Text(this->Make("a,b").Tokenize(this->Make(",").GetString(), negative)));
    EXPECT_EQ(-1, negative);
    int past = 7;
    EXPECT_EQ("", this->Text(this->Make("a,b").Tokenize(this->Make(",").GetString(), past)));
    EXPECT_EQ(-1, past);
}

// ---- extraction ----

enum class Extract { Mid2, Mid1, Left, Right };

TYPED_TEST(StringFamilies, Extraction) {
    using S = TypeParam;
    struct Row {
        Extract op;
        int a, b;
        const char* expected;
        bool shared;  // a shared copy of the whole string
    };
    // A negative start is moved to 0 before the count is applied: Mid(-3, 2) gives "ab", not a
    // shorter text. Counts are cut at the end, so Mid(-2, 99) covers all six characters and shares
    // the block, while Mid(1, 99) takes five and needs its own.
    const std::vector<Row> rows = {
        {Extract::Mid2, -3, 2, "ab", false},    {Extract::Mid1, 2, 0, "cdef", false},
        {Extract::Mid2, 0, 99, "abcdef", true}, {Extract::Mid2, -2, 99, "abcdef", true},
        {Extract::Mid2, 1, 99, "bcdef", false}, {Extract::Mid2, 2, -1, "", false},
        {Extract::Mid2, 6, 1, "", false},       {Extract::Mid2, 99, 1, "", false},
        {Extract::Mid1, -5, 0, "abcdef", true}, {Extract::Mid1, 99, 0, "", false},
        {Extract::Left, 6, 0, "abcdef", true},  {Extract::Left, 99, 0, "abcdef", true},
        {Extract::Left, 2, 0, "ab", false},     {Extract::Left, -1, 0, "", false},
        {Extract::Right, 0, 0, "", false},      {Extract::Right, 2, 0, "ef", false},
        {Extract::Right, 6, 0, "abcdef", true}, {Extract::Right, -2, 0, "", false},
    };
    const S text = this->Make("abcdef");
    for (const Row& row : rows) {
        // The scoped enum has no stream operator, so the trace shows its number.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(row.op) << " " << row.a << " " << row.b);
        S result;
        // b matters to the two-argument Mid alone; the other operations carry a 0 there as filler.
        switch (row.op) {
            case Extract::Mid2:
                result = text.Mid(row.a, row.b);
                break;
            case Extract::Mid1:
                result = text.Mid(row.a);
                break;
            case Extract::Left:
                result = text.Left(row.a);
                break;
            case Extract::Right:
                result = text.Right(row.a);
                break;
        }
        EXPECT_EQ(row.expected, this->Text(result));
        EXPECT_EQ(row.shared, Shares(text, result));
        if (result.IsEmpty()) {
            EXPECT_TRUE(IsNil(result));
        }
        if (!row.shared && !result.IsEmpty()) {
            // A partial extract gets a block of its own length and not one the size of the source.
            EXPECT_EQ(result.GetLength(), result.GetAllocLength());
        }
    }
}

// ---- insertion ----

TYPED_TEST(StringFamilies, Insertion) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    struct Row {
        const char* start;
        int index;
        const char* text;  // null: insert the character ch instead
        char ch;
        const char* expected;
        int result;
    };
    // The index is limited to the text: 99 in "ab" inserts at 2 and -5 at 0. The result is the new
    // length, which stays 2 when the inserted text is empty.
    const std::vector<Row> rows = {
        {"ab", 99, "x", 0, "abx", 3},    {"ab", -5, nullptr, 'x', "xab", 3}, {"ab", 1, nullptr, '-', "a-b", 3},
        {"ab", 1, "", 0, "ab", 2},       {"", 0, "abc", 0, "abc", 3},        {"", 5, nullptr, 'z', "z", 1},
        {"abc", 0, "xy", 0, "xyabc", 5}, {"abc", 3, "xy", 0, "abcxy", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.start << " @" << row.index);
        S s = this->Make(row.start);
        int n = row.text ? s.Insert(row.index, this->Make(row.text).GetString()) : s.Insert(row.index, C(row.ch));
        EXPECT_EQ(row.result, n);
        EXPECT_EQ(row.expected, this->Text(s));
        EXPECT_EQ(C(0), s.GetString()[s.GetLength()]);
    }
    S s = this->Make("ab");
    // A null text counts as nothing to insert and returns the unchanged length.
    EXPECT_EQ(2, s.Insert(0, static_cast<const C*>(nullptr)));
    S shared(s);
    EXPECT_EQ(2, s.Insert(1, this->Make("").GetString()));
    EXPECT_TRUE(Shares(s, shared));  // nothing inserted, nothing copied
}

// ---- deletion and truncation ----

TYPED_TEST(StringFamilies, Deletion) {
    using S = TypeParam;
    struct Row {
        const char* start;
        int index, count;
        const char* expected;
        int result;  // the length before the deletion
    };
    // A negative index is moved to 0 without shortening the count, so Delete(-3, 1) removes the
    // 'a'. A count of 99 from index 2 stops at the end, and an index equal to the length removes
    // nothing.
    const std::vector<Row> rows = {
        {"abcd", 1, 2, "ad", 4},   {"abcd", 2, 99, "ab", 4},   {"abcd", -3, 1, "bcd", 4}, {"abcd", 4, 1, "abcd", 4},
        {"abcd", 1, 0, "abcd", 4}, {"abcd", 1, -2, "abcd", 4}, {"abcd", 0, 4, "", 4},     {"", 0, 1, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.start << " " << row.index << "," << row.count);
        S s = this->Make(row.start);
        EXPECT_EQ(row.result, s.Delete(row.index, row.count));
        EXPECT_EQ(row.expected, this->Text(s));
        EXPECT_EQ(0, s.GetString()[s.GetLength()]);
    }
    S one = this->Make("xyz");
    // Without a count, one character is deleted.
    EXPECT_EQ(3, one.Delete(1));
    EXPECT_EQ("xz", this->Text(one));

    struct TruncRow {
        int n;
        const char* expected;
    };
    // Negative lengths act as 0 and lengths beyond the text change nothing. The copy shows that
    // cutting does not write its terminator into a shared block.
    for (const TruncRow& row : std::vector<TruncRow>{{2, "ab"}, {0, ""}, {-1, ""}, {4, "abcd"}, {10, "abcd"}}) {
        SCOPED_TRACE(row.n);
        S s = this->Make("abcd");
        S copy(s);
        s.Truncate(row.n);
        EXPECT_EQ(row.expected, this->Text(s));
        EXPECT_EQ("abcd", this->Text(copy));
    }
}

// ---- replacement ----

TYPED_TEST(StringFamilies, Replacement) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    struct Row {
        const char* start;
        const char* oldText;
        const char* newText;
        const char* expected;
        int count;
    };
    // The search goes on behind the replaced part: in "aaa" the match at 0 uses up two characters,
    // the last 'a' is too short for another, and the result is "ba" with a count of 1. Replacing a
    // text by an equal one reports 0 even though it occurs, and an empty searched text matches
    // nothing.
    const std::vector<Row> rows = {
        {"aaa", "aa", "b", "ba", 1},      {"ab", "ab", "ab", "ab", 0}, {"abc", "", "x", "abc", 0},
        {"abcabc", "bc", "X", "aXaX", 2}, {"abc", "b", "", "ac", 1},   {"x", "x", "yyy", "yyy", 1},
        {"abc", "zz", "y", "abc", 0},     {"", "a", "b", "", 0},       {"a.b.c", ".", "::", "a::b::c", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.start << " " << row.oldText << "->" << row.newText);
        S s = this->Make(row.start);
        EXPECT_EQ(row.count, s.Replace(this->Make(row.oldText).GetString(), this->Make(row.newText).GetString()));
        EXPECT_EQ(row.expected, this->Text(s));
    }
    struct CharRow {
        const char* start;
        char oldCh, newCh;
        const char* expected;
        int count;
    };
    for (const CharRow& row : std::vector<CharRow>{
             {"banana", 'a', 'o', "bonono", 3}, {"banana", 'x', 'o', "banana", 0}, {"aaa", 'a', 'a', "aaa", 0}}) {
        SCOPED_TRACE(row.start);
        S s = this->Make(row.start);
        S copy(s);
        EXPECT_EQ(row.count, s.Replace(C(row.oldCh), C(row.newCh)));
        EXPECT_EQ(row.expected, this->Text(s));
        // Sharing is checked for equal characters alone; the row where 'x' is not found makes no
        // claim about the block.
        if (row.oldCh == row.newCh) {
            EXPECT_TRUE(Shares(s, copy));  // equal characters: no copy
        }
    }
    // A null searched text changes nothing either.
    S s = this->Make("abc");
    EXPECT_EQ(0, s.Replace(static_cast<const C*>(nullptr), this->Make("x").GetString()));
    EXPECT_EQ("abc", this->Text(s));
}

// ---- removal and trimming ----

TYPED_TEST(StringFamilies, RemovalAndTrimming) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    struct Row {
        const char* name;
        const char* start;
        std::function<int(S&)> op;  // returns the operation's result (0 where it has none)
        const char* expected;
        int result;
    };
    // Passing a set that is empty or null trims nothing, whereas passing no argument trims blanks,
    // tabs and line ends. The "byte" rows pass a plain char, which for the wide string is a
    // different argument type from C.
    const std::vector<Row> rows = {
        {"Remove", "banana", [](S& s) { return s.Remove(C('a')); }, "bnn", 3},
        {"Remove none", "banana", [](S& s) { return s.Remove(C('z')); }, "banana", 0},
        {"TrimLeft set", "xyxabc",
         [](S& s) {
             s.TrimLeft(TestFixture::Make("xy").GetString());
             return 0;
         },
         "abc", 0},
        {"TrimRight set", "abcyx",
         [](S& s) {
             s.TrimRight(TestFixture::Make("xy").GetString());
             return 0;
         },
         "abc", 0},
        {"TrimLeft empty set", "xab",
         [](S& s) {
             s.TrimLeft(TestFixture::Make("").GetString());
             return 0;
         },
         "xab", 0},
        {"TrimRight null set", "abx",
         [](S& s) {
             s.TrimRight(static_cast<const C*>(nullptr));
             return 0;
         },
         "abx", 0},
        {"TrimRight blanks", "ab \t",
         [](S& s) {
             s.TrimRight();
             return 0;
         },
         "ab", 0},
        {"TrimLeft blanks", " \n\tab ",
         [](S& s) {
             s.TrimLeft();
             return 0;
         },
         "ab ", 0},
        {"Trim", "  a b  ",
         [](S& s) {
             s.Trim();
             return 0;
         },
         "a b", 0},
        {"Trim all blank", "   ",
         [](S& s) {
             s.Trim();
             return 0;
         },
         "", 0},
        {"TrimLeft char", "xxa",
         [](S& s) {
             s.TrimLeft(C('x'));
             return 0;
         },
         "a", 0},
        {"TrimRight char", "axx",
         [](S& s) {
             s.TrimRight(C('x'));
             return 0;
         },
         "a", 0},
        {"TrimLeft byte", "--a-",
         [](S& s) {
             s.TrimLeft('-');
             return 0;
         },
         "a-", 0},
        {"TrimRight byte", "-a--",
         [](S& s) {
             s.TrimRight('-');
             return 0;
         },
         "-a", 0},
        {"TrimLeft whole", "xxx",
         [](S& s) {
             s.TrimLeft(C('x'));
             return 0;
         },
         "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        S s = this->Make(row.start);
        EXPECT_EQ(row.result, row.op(s));
        EXPECT_EQ(row.expected, this->Text(s));
        // Trimming at the front moves the text down and trimming at the back shortens it, so the
        // terminator must be found at the new length, also when nothing is left.
        EXPECT_EQ(C(0), s.GetString()[s.GetLength()]);
    }
    // Nothing to trim: no copy is made.
    S s = this->Make("abc");
    S copy(s);
    s.Trim();
    s.TrimLeft(C('z'));
    EXPECT_TRUE(Shares(s, copy));
}

// ---- comparison and search (the rows where the twins agree) ----

TYPED_TEST(StringFamilies, ComparisonAndSearch) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    const S abc = this->Make("abc");
    EXPECT_EQ(0, abc.Compare(this->Make("abc").GetString()));
    // Only the sign of an unequal comparison is promised, not its size.
    EXPECT_LT(abc.Compare(this->Make("abd").GetString()), 0);
    EXPECT_GT(abc.Compare(this->Make("ab").GetString()), 0);
    EXPECT_EQ(0, abc.CompareNoCase(this->Make("ABC").GetString()));
    // The second argument of Collate asks for case to count: "abc" and "ABC" differ with true and
    // are equal with false.
    EXPECT_NE(0, abc.Collate(this->Make("ABC").GetString(), true));
    EXPECT_EQ(0, abc.Collate(this->Make("ABC").GetString(), false));
    EXPECT_EQ(0, abc.CollateNoCase(this->Make("AbC").GetString()));
    EXPECT_TRUE(abc == this->Make("abc"));
    EXPECT_TRUE(abc != this->Make("ab"));
    EXPECT_TRUE(abc < this->Make("abd"));
    EXPECT_TRUE(this->Make("abd") > abc);
    EXPECT_TRUE(abc <= this->Make("abc"));
    EXPECT_TRUE(abc >= this->Make("abc"));
    EXPECT_TRUE(abc == this->Make("abc").GetString());
    EXPECT_TRUE(this->Make("abc").GetString() == abc);

    const S text = this->Make("abcabc");
    EXPECT_EQ(2, text.Find(C('c')));
    EXPECT_EQ(5, text.Find(C('c'), 3));
    EXPECT_EQ(-1, text.Find(C('c'), 99));
    EXPECT_EQ(-1, text.Find(C('z')));
    // Starting at 1 skips the match at 0 and finds the one at 3; the result is counted from the
    // start of the text, not from the search position.
    EXPECT_EQ(3, text.Find(this->Make("abc").GetString(), 1));
    EXPECT_EQ(-1, text.Find(this->Make("abd").GetString()));
    EXPECT_EQ(5, text.ReverseFind(C('c')));
    EXPECT_EQ(-1, text.ReverseFind(C('z')));
    // The earliest place in the text decides, not the order within the set: 'b' at 1 comes before
    // 'c' at 2 although "cb" names 'c' first.
    EXPECT_EQ(1, text.FindOneOf(this->Make("cb").GetString()));
    EXPECT_EQ(-1, text.FindOneOf(this->Make("xyz").GetString()));
    EXPECT_EQ(-1, text.FindOneOf(this->Make("").GetString()));
    EXPECT_EQ(-1, S().FindOneOf(this->Make("a").GetString()));
}

TYPED_TEST(StringFamilies, AppendAndConcatenate) {
    using S = TypeParam;
    using C = typename Traits<S>::Char;
    S s = this->Make("ab");
    s += this->Make("cd");
    s += this->Make("e").GetString();
    s += C('f');
    s.Append(this->Make("gh"));
    // The count takes "ij" out of "ijk". The two lines after it, with count 0 and with null, add
    // nothing, so the text ends at ten characters in a block of exactly ten.
    s.Append(this->Make("ijk").GetString(), 2);
    s.Append(this->Make("xyz").GetString(), 0);
    s += static_cast<const C*>(nullptr);
    EXPECT_EQ("abcdefghij", this->Text(s));
    EXPECT_EQ(s.GetLength(), s.GetAllocLength());

    const S a = this->Make("a");
    EXPECT_EQ("ab", this->Text(a + this->Make("b")));
    EXPECT_EQ("ab", this->Text(a + this->Make("b").GetString()));
    EXPECT_EQ("ba", this->Text(this->Make("b").GetString() + a));
    EXPECT_EQ("ab", this->Text(a + C('b')));
    EXPECT_EQ("ba", this->Text(C('b') + a));
    EXPECT_EQ("a", this->Text(a + static_cast<const C*>(nullptr)));
    // Plain char and const char* operands must work for the wide string too, on either side of the
    // plus.
    EXPECT_EQ("ab", this->Text(a + 'b'));
    EXPECT_EQ("ab", this->Text(a + "b"));
    EXPECT_EQ("ba", this->Text("b" + a));
}

TYPED_TEST(StringFamilies, ElementHelpers) {
    using S = TypeParam;
    // raw is only bytes until ConstructElements has built strings in it, and no destructor runs
    // for it by itself. Construct, copy and destruct must therefore happen in this order, and the
    // final counts of 1 show that the copies gave back their references.
    alignas(S) unsigned char raw[3 * sizeof(S)];
    S* items = reinterpret_cast<S*>(raw);
    ConstructElements(items, 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsNil(items[i]));
    const S src[3] = {this->Make("a"), this->Make("b"), this->Make("c")};
    CopyElements(items, src, 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Shares(items[i], src[i]));
    DestructElements(items, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(1, Refs(src[i]));
}

// ---- self-aliasing: a text taken from the string itself ----

TYPED_TEST(StringFamilies, SelfAliasing) {
    using S = TypeParam;
    struct Row {
        const char* name;
        std::function<void(S&)> op;
        const char* expected;
    };
    // The argument points into the block being changed, so it must still be readable after that
    // block is replaced, moved or overwritten. Replacing "b" by the string's own text has to use
    // the old "abc" and gives "a" + "abc" + "c"; inserting "bc" at 1 gives "abcbc".
    const std::vector<Row> rows = {
        {"+= own text", [](S& s) { s += s.GetString(); }, "abcabc"},
        {"+= own object", [](S& s) { s += s; }, "abcabc"},
        {"+= own tail", [](S& s) { s += s.GetString() + 1; }, "abcbc"},
        {"Append own prefix", [](S& s) { s.Append(s.GetString(), 2); }, "abcab"},
        {"Insert own text at 0", [](S& s) { s.Insert(0, s.GetString()); }, "abcabc"},
        {"Insert own tail at 1", [](S& s) { s.Insert(1, s.GetString() + 1); }, "abcbc"},
        {"Replace own text", [](S& s) { s.Replace(s.GetString(), TestFixture::Make("x").GetString()); }, "x"},
        {"Replace by own text", [](S& s) { s.Replace(TestFixture::Make("b").GetString(), s.GetString()); }, "aabcc"},
        {"Replace own tail by own head", [](S& s) { s.Replace(s.GetString() + 2, s.GetString()); }, "ababc"},
        {"assign own tail", [](S& s) { s = s.GetString() + 1; }, "bc"},
        {"TrimLeft own set", [](S& s) { s.TrimLeft(s.GetString()); }, ""},
        {"Find own text", [](S& s) { EXPECT_EQ(0, s.Find(s.GetString())); }, "abc"},
    };
    for (const Row& row : rows) {
        // The three modes lead through different paths: an exact block must be replaced to grow, a
        // shared one must be forked, and one with spare room can be changed in place, where source
        // and target overlap.
        for (int mode = 0; mode < 3; ++mode) {
            // 0: private exact block; 1: shared with a copy; 2: private with spare room
            SCOPED_TRACE(::testing::Message() << row.name << " mode " << mode);
            S s = this->Make("abc");
            S copy;
            if (mode == 1) copy = s;
            if (mode == 2) {
                // The larger buffer supplies the spare room, and ReleaseBuffer(3) then sets the
                // length back to the three characters of "abc".
                s.GetBuffer(64);
                s.ReleaseBuffer(3);
            }
            row.op(s);
            EXPECT_EQ(row.expected, this->Text(s));
            if (mode == 1) {
                EXPECT_EQ("abc", this->Text(copy));
            }
        }
    }
}

}  // namespace
