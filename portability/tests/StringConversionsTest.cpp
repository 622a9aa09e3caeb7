// Text conversions, formatting, and the places where the two string twins
// differ on purpose.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "StringTestUtil.h"
#include "TestEnv.h"
#include "UniCharUtils.h"
#include "stringUtils.h"
#include "CAtlStringTesting.h"

using namespace strtest;

namespace {

// The length is passed explicitly, so a 0 byte inside the string survives. The tests on embedded
// zeros compare five bytes of "ba\0cd" and would see two if the text were read up to its
// terminator.
std::string Bytes(const CAtlStringA& s) { return std::string(s.GetString(), s.GetLength()); }
std::wstring Wide(const CAtlString& s) { return std::wstring(s.GetString(), s.GetLength()); }

// ---- one code point through every converter ----

struct CodePointRow {
    const char* name;
    wchar_t ch;
    // Counts the bytes of the character without a terminator. A value of -1 marks a surrogate, and
    // the test derives its surrogate flag from this sign, so a new row with a negative count takes
    // the surrogate path in every check.
    int multiByteLength;
    std::string utf8;                   // what the encoder writes
    std::vector<unsigned short> utf16;  // empty: makeUTF16fromUTF32 gives null
    bool decodesBack;                   // the UTF-8 decoder gives the character back
};
void PrintTo(const CodePointRow& c, std::ostream* os) { *os << c.name; }

// The byte 0xE9 is -23 as a signed char, and the cast keeps that value when wchar_t is signed. It
// is therefore a different character from L'\xE9', which is 233.
const wchar_t kSignedByte = static_cast<wchar_t>(static_cast<signed char>('\xE9'));

// The rows sit on both sides of each change in encoded length: 0x7F takes one byte and 0x80 two,
// 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four. In UTF-16, 0x10FFFF minus 0x10000 is
// 0xFFFFF, whose two ten-bit halves give 0xDBFF and 0xDFFF. 0x110000 is still encoded in four
// bytes although the decoder refuses them, while 0x200000 and the negative character both come out
// as the bytes FF BD.
const CodePointRow kCodePoints[] = {
    {"0x7F", 0x7F, 1, "\x7F", {0x7F}, true},
    {"0x80", 0x80, 2, "\xC2\x80", {0x80}, true},
    {"0x7FF", 0x7FF, 2, "\xDF\xBF", {0x7FF}, true},
    {"0x800", 0x800, 3, "\xE0\xA0\x80", {0x800}, true},
    {"0xFFFF", 0xFFFF, 3, "\xEF\xBF\xBF", {0xFFFF}, true},
    {"0x10000", 0x10000, 4, "\xF0\x90\x80\x80", {0xD800, 0xDC00}, true},
    {"0x10FFFF", 0x10FFFF, 4, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, true},
    {"0xD800", 0xD800, -1, "", {}, false},
    {"0x110000", 0x110000, 4, "\xF4\x90\x80\x80", {}, false},
    {"0x200000", 0x200000, 2, "\xFF\xBD", {}, false},
    {"signed byte 0xE9", kSignedByte, 2, "\xFF\xBD", {}, false},
};

class CodePoints : public ::testing::TestWithParam<CodePointRow> {};

TEST_P(CodePoints, ThroughEveryConverter) {
    const CodePointRow& row = GetParam();
    const wchar_t alone[] = {row.ch, 0};
    // The neighbours show how far a bad character reaches: whether it costs the text before it,
    // the text after it, or the whole result.
    const wchar_t framed[] = {L'a', row.ch, L'b', 0};
    const bool surrogate = row.multiByteLength < 0;

    EXPECT_EQ(row.multiByteLength, MultiByteLength(alone));
    // The letters a and b add one byte each. One surrogate makes the count of the whole text -1
    // rather than leaving out that character.
    EXPECT_EQ(surrogate ? -1 : row.multiByteLength + 2, MultiByteLength(framed));

    // The encoder writes exactly the counted size into a buffer of that size.
    if (!surrogate) {
        // The block has no room for a terminator, so the result has to be read back with its
        // explicit size and not as a C string.
        char* exact = static_cast<char*>(malloc(static_cast<size_t>(row.multiByteLength)));
        EXPECT_EQ(row.multiByteLength, WCA32toCA(alone, exact, row.multiByteLength));
        EXPECT_EQ(row.utf8, std::string(exact, static_cast<size_t>(row.multiByteLength)));
        free(exact);
    }
    char* made = makeCAfromWCA32(framed);
    // A surrogate still yields an allocated empty string here, not null, so the pointer is checked
    // before the text and is released in both cases.
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(surrogate ? std::string() : "a" + row.utf8 + "b", std::string(made));
    free(made);

    // The wide-text constructor of the narrow string is UTF-8 (a surrogate
    // empties the whole string).
    const CAtlStringA narrow(framed);
    EXPECT_EQ(surrogate ? std::string() : "a" + row.utf8 + "b", Bytes(narrow));
    // The constructor allocates exactly the encoded length with no spare room. For a surrogate
    // both values are 0.
    EXPECT_EQ(narrow.GetLength(), narrow.GetAllocLength());
    if (surrogate) {
        EXPECT_TRUE(IsNil(narrow));
    }

    // And back: decoding stops at the first sequence it refuses.
    const CAtlString back(narrow);
    // There are three outcomes. A surrogate has already emptied the narrow string, so nothing is
    // left to decode. A decodable character gives the framed text back. Otherwise decoding ends
    // after the a, and the b behind the refused bytes is lost: 61 F4 90 80 80 62 gives "a".
    std::wstring expectedBack = surrogate ? L"" : row.decodesBack ? std::wstring(framed) : L"a";
    EXPECT_EQ(expectedBack, Wide(back));
    wchar_t* backC = makeWCA32fromCA(narrow.GetString());
    EXPECT_EQ(expectedBack, std::wstring(backC));
    free(backC);

    // UTF-16.
    unsigned short* utf16 = makeUTF16fromUTF32(framed);
    // One character without a UTF-16 form makes the whole conversion return null, even though a
    // and b could be converted.
    if (row.utf16.empty()) {
        EXPECT_EQ(nullptr, utf16);
    } else {
        ASSERT_NE(nullptr, utf16);
        std::vector<unsigned short> expected = {'a'};
        expected.insert(expected.end(), row.utf16.begin(), row.utf16.end());
        expected.push_back('b');
        // The terminator is part of the comparison, so the range read from the result covers it
        // too. For 0x10000 that is five units: a, 0xD800, 0xDC00, b and 0.
        expected.push_back(0);
        EXPECT_EQ(expected, std::vector<unsigned short>(utf16, utf16 + expected.size()));
        wchar_t* fromUtf16 = makeWCA32fromUTF16(utf16);
        ASSERT_NE(nullptr, fromUtf16);
        EXPECT_EQ(std::wstring(framed), std::wstring(fromUtf16));
        free(fromUtf16);
    }
    // This also runs for the rows where the pointer is null, which free accepts.
    free(utf16);
}

INSTANTIATE_TEST_SUITE_P(Table, CodePoints, ::testing::ValuesIn(kCodePoints),
                         [](const ::testing::TestParamInfo<CodePointRow>& info) {
                             // GoogleTest accepts letters, digits and underscores in parameter
                             // names, so "signed byte 0xE9" becomes "signed_byte_0xE9". Names must
                             // also stay distinct after the replacement.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(UniCharUtils, EdgesOfTheCConverters) {
    EXPECT_EQ(0, MultiByteLength(nullptr));
    EXPECT_EQ(0, MultiByteLength(L""));
    wchar_t wide[4] = {1, 1, 1, 1};
    EXPECT_EQ(0, CAtoWCA32("abc", wide, 0));
    // The result counts characters written, not bytes read: three bytes give two characters, and
    // the terminator is not counted.
    EXPECT_EQ(2, CAtoWCA32("a\xC3\xA9", wide, 3));
    EXPECT_EQ(L'a', wide[0]);
    EXPECT_EQ(0xE9, wide[1]);
    // 0xC3 announces a two-byte sequence, but "(" is not a continuation byte, so just the a is
    // counted.
    EXPECT_EQ(1, CAtoWCA32("a\xC3(", wide, 3));  // stops at the ill-formed sequence
    char narrow[3] = {1, 1, 1};
    EXPECT_EQ(0, WCA32toCA(L"ab", narrow, 0));
    // The character 0xE9 needs two bytes and one is left. The encoder stops before it instead of
    // writing half a sequence.
    EXPECT_EQ(2, WCA32toCA(L"ab\xE9", narrow, 3));  // the last character does not fit
    EXPECT_EQ(0, memcmp(narrow, "ab", 2));

    wchar_t* w = makeWCA32fromCA("");
    EXPECT_EQ(std::wstring(), std::wstring(w));
    free(w);
    // The two directions treat an empty text differently: towards UTF-16 it gives an allocated
    // block holding a 0 unit, while the way back from that block gives null.
    unsigned short* u = makeUTF16fromUTF32(L"");
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(0, u[0]);
    EXPECT_EQ(nullptr, makeWCA32fromUTF16(u));
    free(u);
    // 0xDC00 is the second half of a pair and has no first half before it. The decoder keeps what
    // came earlier and drops the rest, unlike the conversion to UTF-8 below, where a surrogate
    // empties the result.
    const unsigned short loneLow[] = {'a', 0xDC00, 'b', 0};
    w = makeWCA32fromUTF16(loneLow);
    EXPECT_EQ(std::wstring(L"a"), std::wstring(w));
    free(w);
    char* c = makeCAfromWCA32(L"\xD800x");
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("", c);
    free(c);
}

TEST(UniCharUtils, NumberTexts) {
    struct AtoiRow {
        const wchar_t* text;
        int value;
    };
    // The base follows the prefix of the text: 0x means 16, a leading 0 means 8, and anything else
    // is decimal. Text without a number gives 0.
    for (const AtoiRow& row : std::vector<AtoiRow>{{L"0x10", 16}, {L"010", 8}, {L"42", 42}, {L"-7", -7}, {L"abc", 0}}) {
        EXPECT_EQ(row.value, _wtoi(row.text)) << row.text;
    }
    EXPECT_FLOAT_EQ(1.5f, _wcstof(L"1.5"));

    struct ItowRow {
        int value, radix;
        const wchar_t* text;  // null: nothing written, null returned
    };
    // A minus sign appears in radix 10 alone. Radix 16 and 8 print the 32-bit two's complement
    // pattern, so -5 becomes fffffffb. Radix 2 and 0 are refused.
    const std::vector<ItowRow> rows = {{-5, 10, L"-5"},
                                       {-5, 16, L"fffffffb"},
                                       {-5, 8, L"37777777773"},
                                       {255, 16, L"ff"},
                                       {INT_MIN, 10, L"-2147483648"},
                                       {-1, 8, L"37777777777"},
                                       {5, 2, nullptr},
                                       {5, 0, nullptr}};
    for (const ItowRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.value << " radix " << row.radix);
        // Twelve places are the least these rows need: "-2147483648" and "37777777777" each have
        // eleven characters plus the terminator. The # filling shows that a refused radix leaves
        // the buffer untouched.
        wchar_t dest[12];
        wmemset(dest, L'#', 12);
        wchar_t* result = _itow(row.value, dest, row.radix);
        if (row.text) {
            EXPECT_EQ(dest, result);
            EXPECT_EQ(std::wstring(row.text), std::wstring(dest));
        } else {
            EXPECT_EQ(nullptr, result);
            EXPECT_EQ(L'#', dest[0]);
        }
    }
}

TEST(UniCharUtils, AccessOnAPathCutToBytes) {
    const std::string dir = testenv::MakeTempDir("waccess");
    const std::string file = dir + "/present.txt";
    ASSERT_TRUE(testenv::WriteFile(file, "x"));
    // The path goes from bytes to wide text and must reach the same file again. The result follows
    // access: 0 when the file is there and -1 when it is not.
    EXPECT_EQ(0, _waccess(CAtlString(file.c_str()), F_OK));
    EXPECT_EQ(-1, _waccess(CAtlString((dir + "/missing.txt").c_str()), F_OK));
}

// ---- where the twins differ ----

TEST(TwinDifferences, Utf8AgainstTheEightBitCut) {
    const CAtlString wideE9(L"\xE9");
    struct Row {
        const char* name;
        std::function<CAtlStringA()> make;
        std::string bytes;
    };
    // Two rules are at work. The constructor from a terminated wide text and both QString routes
    // encode UTF-8, so 0xE9 becomes C3 A9. The other routes keep the low eight bits of each
    // character, so 0x20AC becomes AC and 0x1E9 becomes E9. Adding a length to the constructor is
    // enough to switch from the first rule to the second.
    const std::vector<Row> rows = {
        {"ctor const wchar_t*", [] { return CAtlStringA(L"\xE9"); }, "\xC3\xA9"},
        {"ctor QString", [] { return CAtlStringA(QString::fromUcs4(U"\u00E9")); }, "\xC3\xA9"},
        {"ctor const CAtlString&", [&] { return CAtlStringA(wideE9); }, "\xE9"},
        {"ctor const wchar_t*, n", [] { return CAtlStringA(L"\xE9\x20AC", 2); }, "\xE9\xAC"},
        {"ctor wchar_t, n", [] { return CAtlStringA(L'\x20AC', 2); }, "\xAC\xAC"},
        {"operator= const wchar_t*",
         [] {
             // The assignment has to be a statement of its own. Initialising the string with the
             // text would go through the constructor and give C3 A9 instead of E9.
             CAtlStringA a;
             a = L"\xE9";
             return a;
         },
         "\xE9"},
        {"operator= const CAtlString&",
         [&] {
             CAtlStringA a;
             a = wideE9;
             return a;
         },
         "\xE9"},
        {"operator= wchar_t",
         [] {
             CAtlStringA a;
             a = L'\xE9';
             return a;
         },
         "\xE9"},
        {"operator= QString",
         [] {
             CAtlStringA a;
             a = QString::fromUcs4(U"\u00E9");
             return a;
         },
         "\xC3\xA9"},
        {"+= const wchar_t*",
         [] {
             CAtlStringA a("a");
             a += L"\xE9";
             return a;
         },
         "a\xE9"},
        {"+= wchar_t",
         [] {
             CAtlStringA a("a");
             a += L'\xE9';
             return a;
         },
         "a\xE9"},
        {"A + const wchar_t*", [] { return CAtlStringA("a") + L"\xE9"; }, "a\xE9"},
        {"const wchar_t* + A", [] { return L"\xE9" + CAtlStringA("a"); },
         "\xE9"
         "a"},
        {"A + wchar_t", [] { return CAtlStringA("a") + L'\xE9'; }, "a\xE9"},
        {"wchar_t + A", [] { return L'\xE9' + CAtlStringA("a"); },
         "\xE9"
         "a"},
        {"A + CAtlString", [&] { return CAtlStringA("a") + wideE9; }, "a\xE9"},
        {"CAtlString + A", [&] { return wideE9 + CAtlStringA("a"); },
         "\xE9"
         "a"},
        {"CAtlStringToAscii(const wchar_t*)", [] { return CAtlStringA(CAtlStringToAscii(L"a\x1E9")); }, "a\xE9"},
        {"CAtlStringToAscii(CAtlString)", [&] { return CAtlStringA(CAtlStringToAscii(wideE9)); }, "\xE9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.bytes, Bytes(row.make()));
    }

    // Comparisons and tokenizing with a wide text go through UTF-8.
    const CAtlStringA utf8("\xC3\xA9");
    // Here the wide side is encoded, not cut. A string built with += from the same wide text holds
    // the single byte E9 and so would not compare equal to that text.
    EXPECT_EQ(0, utf8.Compare(L"\xE9"));
    EXPECT_TRUE(utf8 == L"\xE9");
    EXPECT_TRUE(L"\xE9" == utf8);
    EXPECT_FALSE(CAtlStringA("\xE9") == L"\xE9");
    int pos = 0;
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the \xA9 escape.
    const CAtlStringA text(
        "a\xC3\xA9"
        "b");
    // The separator becomes the two bytes C3 and A9. The first call ends at C3 and gives "a", the
    // second gives "b" without an empty token between them, and pos is -1 as soon as the last
    // token has been returned.
    EXPECT_EQ("a", Bytes(text.Tokenize(L"\xE9", pos)));
    EXPECT_EQ("b", Bytes(text.Tokenize(L"\xE9", pos)));
    EXPECT_EQ(-1, pos);
}

TEST(TwinDifferences, WideFromNarrow) {
    struct Row {
        const char* name;
        std::function<CAtlString()> make;
        std::wstring text;
    };
    // Text is decoded as UTF-8 and ends at the first bad or incomplete sequence: E2 82 lacks its
    // third byte, so "ab" remains. A single char is never decoded; it is widened with its sign, so
    // 0xE9 becomes -23 and not the character 0xE9.
    const std::vector<Row> rows = {
        {"two UTF-8 bytes", [] { return CAtlString("\xC3\xA9"); }, L"\xE9"},
        {"stops at ill-formed", [] { return CAtlString("a\xC3(b"); }, L"a"},
        {"truncated sequence", [] { return CAtlString("ab\xE2\x82"); }, L"ab"},
        {"exactly n bytes", [] { return CAtlString("\xC3\xA9xyz", 2); }, L"\xE9"},
        {"char widened signed", [] { return CAtlString('\xE9', 2); }, std::wstring(2, kSignedByte)},
        {"+= char",
         [] {
             CAtlString s(L"a");
             s += '\xE9';
             return s;
         },
         std::wstring(L"a") + kSignedByte},
        {"+= UTF-8 text",
         [] {
             CAtlString s(L"a");
             s += "\xE2\x82\xAC";
             return s;
         },
         L"a\x20AC"},
        {"Append n bytes",
         [] {
             CAtlString s(L"a");
             // The length counts bytes, not characters. Two bytes hold one complete sequence, so
             // one character is appended and the second pair is ignored.
             s.Append("\xC3\xA9\xC3\xA9", 2);
             return s;
         },
         L"a\xE9"},
        {"= CAtlStringA",
         [] {
             CAtlString s(L"x");
             s = CAtlStringA("\xC3\xA9");
             return s;
         },
         L"\xE9"},
        {"operator CAtlString",
         [] {
             CAtlStringA a("\xC3\xA9");
             CAtlString s = a;
             return s;
         },
         L"\xE9"},
        {"from const CAtlStringA",
         [] {
             // The source is const here and non-const in the row before, since constness can
             // change which conversion overload resolution picks. Both must decode.
             const CAtlStringA a("\xC3\xA9");
             CAtlString s = a;
             return s;
         },
         L"\xE9"},
        {"UTF-8 + wide", [] { return "\xC3\xA9" + CAtlString(L"x"); }, L"\xE9x"},
        {"wide + UTF-8", [] { return CAtlString(L"x") + "\xC3\xA9"; }, L"x\xE9"},
        {"= \"\" empties",
         [] {
             CAtlString s(L"x");
             s = "";
             return s;
         },
         L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, Wide(row.make()));
    }
    // A narrow set or searched text is decoded first.
    const CAtlString s(
        L"a\xE9"
        L"b");
    // The position counts wide characters. The two searched bytes become one character, found
    // directly after the a.
    EXPECT_EQ(1, s.Find("\xC3\xA9"));
    EXPECT_EQ(1, s.FindOneOf("\xC3\xA9"));
    CAtlString t(
        L"\xE9"
        L"a\xE9");
    t.TrimRight("\xC3\xA9");
    t.TrimLeft("\xC3\xA9");
    EXPECT_EQ(std::wstring(L"a"), Wide(t));
    // A single byte of 0x80 or above stands for no character: nothing is trimmed.
    CAtlString signedBytes('\xE9', 2);
    signedBytes.TrimLeft('\xE9');
    signedBytes.TrimRight('\xE9');
    EXPECT_EQ(2, signedBytes.GetLength());
    EXPECT_EQ(-1, CAtlString(L"\xE9").Find('\xE9'));  // the byte widens to a negative value
    // Both bytes are widened the same way to -23, so they match each other although neither
    // matches L'\xE9'.
    EXPECT_EQ(0, CAtlString('\xE9', 1).Find('\xE9'));
}

TEST(TwinDifferences, FindWithAnEmptyTextAndOddStarts) {
    const CAtlString w(L"abc");
    // In the wide twin an empty text is never found at these starts. A negative start counts as 0
    // when searching for a text but gives -1 when searching for a character, so the overload
    // matters.
    EXPECT_EQ(-1, w.Find(L""));
    EXPECT_EQ(-1, w.Find(L"", 1));
    EXPECT_EQ(-1, w.Find(L'c', -1));
    EXPECT_EQ(-1, w.Find(L'a', 3));
    EXPECT_EQ(-1, w.Find(L'c', 99));
    EXPECT_EQ(2, w.Find(L"c", -5));
    EXPECT_EQ(-1, w.Find(L"c", 4));

    const CAtlStringA a("abc");
    // In the narrow twin an empty text is found at the start position as long as that lies before
    // the end: start 1 gives 1, but start 3 in a string of three gives -1, and so does an empty
    // string. A negative start counts as 0 for a character as well, unlike in the wide twin.
    EXPECT_EQ(1, a.Find("", 1));
    EXPECT_EQ(0, a.Find(""));
    EXPECT_EQ(-1, a.Find("", 3));
    EXPECT_EQ(-1, CAtlStringA().Find(""));
    EXPECT_EQ(2, a.Find("c", -5));
    EXPECT_EQ(2, a.Find('c', -5));
    EXPECT_EQ(-1, a.Find('c', 3));
    EXPECT_EQ(1, a.Find(CAtlStringA("bc")));
    EXPECT_EQ(-1, CAtlStringA().FindOneOf("a"));
}

TEST(TwinDifferences, ReleaseBufferMinusOne) {
    CAtlString w;
    wcscpy(w.GetBuffer(10), L"hello");
    // -1 makes the wide twin measure the text up to its 0 character. Without it the string would
    // keep the length it had before the buffer was written.
    w.ReleaseBuffer(-1);
    EXPECT_EQ(5, w.GetLength());
    CAtlString w3(L"abc");
    wcscpy(w3.GetBuffer(10), L"hello");
    // Without an argument the length from before GetBuffer stays in force: it was 3, so "hello" is
    // cut to "hel".
    w3.ReleaseBuffer();
    EXPECT_EQ(std::wstring(L"hel"), Wide(w3));
    // Measuring stops at the allocated length.
    CAtlString full;
    wchar_t* p = full.GetBuffer(4);
    // No 0 is left within the block, so nothing but the allocated length of 4 can end the
    // measuring. ReleaseBuffer must then put the terminator back in the fifth place.
    wmemset(p, L'x', 5);  // four characters and the terminator's place
    full.ReleaseBuffer(-1);
    EXPECT_EQ(std::wstring(L"xxxx"), Wide(full));

    CAtlStringA a;
    strcpy(a.GetBuffer(10), "hello");
    a.ReleaseBuffer(-1);  // keeps the length 0 and ends the text there
    EXPECT_EQ(0, a.GetLength());
    EXPECT_EQ('\0', a.GetString()[0]);
    strcpy(a.GetBuffer(10), "hello");
    // The narrow twin does not measure, so a caller that wrote through the buffer has to state the
    // new length.
    a.ReleaseBuffer(5);
    EXPECT_EQ("hello", Bytes(a));
    CAtlStringA a3("abc");
    strcpy(a3.GetBuffer(10), "hello");
    a3.ReleaseBuffer();
    EXPECT_EQ("hel", Bytes(a3));
    // GetBuffer() alone does not make the block private.
    CAtlStringA shared(a3);
    // Both strings still point at one block. Bytes written through this pointer would show up in
    // the other string too.
    EXPECT_EQ(shared.GetString(), a3.GetBuffer());
}

TEST(TwinDifferences, SpanIncludingAndExcluding) {
    struct Row {
        const char* text;
        const char* set;
        const char* including;
        const char* excluding;
    };
    // Both functions look at the start of the text and stop at the first byte that breaks the
    // rule. For "abacus" the set "ab" gives "aba" because c is not in it, and the set "c" excludes
    // up to the same place. An empty set includes nothing and excludes nothing, so SpanExcluding
    // returns the whole text.
    const std::vector<Row> rows = {
        {"abacus", "ab", "aba", ""}, {"abacus", "c", "", "aba"}, {"abacus", "", "", "abacus"},
        {"", "a", "", ""},           {"xyz", "zyx", "xyz", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.text << " / " << row.set);
        const CAtlStringA text(row.text);
        EXPECT_EQ(row.including, Bytes(text.SpanIncluding(row.set)));
        EXPECT_EQ(row.excluding, Bytes(text.SpanExcluding(row.set)));
    }
    const CAtlStringA text("abc");
    // When the whole text qualifies, the result shares the block of the source instead of copying
    // it.
    EXPECT_TRUE(Shares(text, text.SpanExcluding("")));
}

TEST(TwinDifferences, NarrowOnlyOperations) {
    CAtlStringA s("a-b-");
    // Delete returns the length from before the deletion: 4, although three bytes remain.
    EXPECT_EQ(4, s.Delete(1, 1));
    EXPECT_EQ("ab-", Bytes(s));
    EXPECT_EQ(4, s.GetAllocLength());  // moved within its own block
    CAtlStringA rev("ab\xC3\xA9");
    rev.MakeReverse();
    // The reversal works on bytes, so the sequence C3 A9 comes out as A9 C3 and is no longer valid
    // UTF-8. In the wide twin below, U+1F600 is one character and stays whole.
    EXPECT_EQ(
        "\xA9\xC3"
        "ba",
        Bytes(rev));
    CAtlString wideRev(
        L"a\x1F600"
        L"b");
    wideRev.MakeReverse();
    EXPECT_EQ(std::wstring(L"b\x1F600"
                           L"a"),
              Wide(wideRev));
    CAtlStringA upper("abc\xE9");
    upper.MakeUpper();
    // Just the ASCII letters change; the byte E9 is left as it is.
    EXPECT_EQ("ABC\xE9", Bytes(upper));
    CAtlStringA trim("\xE9x\xE9");
    trim.TrimLeft('\xE9');  // bytes are bytes in the narrow twin
    EXPECT_EQ("x\xE9", Bytes(trim));
    // Empty strings point at one fixed empty text per twin, so comparing addresses is enough here.
    EXPECT_EQ(_afxPchANil, AfxGetEmptyStringA().GetString());
    EXPECT_EQ(_afxPchNil, AfxGetEmptyString().GetString());
}

// Delete: the narrow twin moves the bytes within its own block, the wide one
// builds the text in a new block of length - n + 1. The two ways differ only
// where the block has room to spare or is shared.
TEST(TwinDifferences, DeleteStaysInTheNarrowBlockAndBuildsANewWideOne) {
    struct Row {
        const char* name;
        bool spare;   // the block holds 20 characters before the deletion
        bool shared;  // another string shares the block
        int narrowAlloc;
        // For the six characters with two removed this is 6 - 2 + 1 = 5, one more than the four
        // that remain. The spare room of the old block is not carried over.
        int wideAlloc;
    };
    const Row rows[] = {
        {"spare room", true, false, 20, 5},
        {"shared", false, true, 6, 5},  // copied once, at its own size
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CAtlStringA narrow("abcdef");
        CAtlString wide(L"abcdef");
        if (row.spare) {
            // Asking for 20 enlarges the block and keeps the text. Releasing with 6 then restores
            // the length, so both rows start from the same "abcdef".
            narrow.GetBuffer(20);
            narrow.ReleaseBuffer(6);
            wide.GetBuffer(20);
            wide.ReleaseBuffer(6);
        }
        // The sharers are declared outside the condition so that they still hold the block during
        // Delete. If they ended earlier, the strings would own their blocks alone and no copy
        // would be needed.
        CAtlStringA narrowSharer;
        CAtlString wideSharer;
        if (row.shared) {
            narrowSharer = narrow;
            wideSharer = wide;
        }
        const char* before = narrow.GetString();
        EXPECT_EQ(6, narrow.Delete(1, 2));
        EXPECT_EQ(6, wide.Delete(1, 2));
        EXPECT_EQ("adef", Bytes(narrow));
        EXPECT_EQ(std::wstring(L"adef"), Wide(wide));
        EXPECT_EQ(row.narrowAlloc, narrow.GetAllocLength());
        EXPECT_EQ(row.wideAlloc, wide.GetAllocLength());
        if (row.shared) {
            // Deleting from a shared string must first give it a block of its own, otherwise the
            // other string would change with it.
            EXPECT_EQ("abcdef", Bytes(narrowSharer));
            EXPECT_EQ(std::wstring(L"abcdef"), Wide(wideSharer));
        } else {
            EXPECT_EQ(before, narrow.GetString()) << "the bytes moved within the block";
        }
    }
}

// MakeReverse: the narrow twin reverses the bytes before its first 0 byte,
// the wide one every character of its length.
TEST(TwinDifferences, NarrowReverseStopsAtTheFirstZero) {
    // The explicit length keeps the bytes behind the 0. Without it the string would end after
    // "ab".
    CAtlStringA narrow("ab\0cd", 5);
    narrow.MakeReverse();
    EXPECT_EQ(std::string("ba\0cd", 5), Bytes(narrow));
    CAtlString wide(L"ab\0cd", 5);
    wide.MakeReverse();
    EXPECT_EQ(std::wstring(L"dc\0ba", 5), Wide(wide));
    // Nothing stands before the first 0, so there is nothing to reverse and the x and y behind it
    // keep their places.
    CAtlStringA leading("\0xy", 3);
    leading.MakeReverse();
    EXPECT_EQ(std::string("\0xy", 3), Bytes(leading));
}

// ---- formatting ----

TEST(Formatting, Wide) {
    const std::wstring long300(300, L'z');
    // 255 characters and a terminator fill 256 places exactly; one character more forces a second
    // pass.
    const std::wstring long255(255, L'q');
    const std::wstring long256(256, L'q');
    struct Row {
        const char* name;
        const wchar_t* start;
        std::function<void(CAtlString&)> op;
        std::wstring expected;
    };
    // A plain %s is rewritten to %ls so that it takes wide text. The rewriting works on the
    // characters of the format, so the s in "100%%s" is affected too and "100%ls" is printed. With
    // a width, as in %5s, nothing is rewritten and the argument must be narrow. Any failure leaves
    // the old text in place, and the string's own text may be an argument, so it must stay
    // readable until formatting is done.
    const std::vector<Row> rows = {
        {"%s takes a wide text", L"", [](CAtlString& s) { s.Format(L"%s=%d", L"abc", 5); }, L"abc=5"},
        {"%%s", L"", [](CAtlString& s) { s.Format(L"100%%s"); }, L"100%ls"},
        {"%5s stays narrow", L"", [](CAtlString& s) { s.Format(L"%5s", "ab"); }, L"   ab"},
        {"%S is wide", L"", [](CAtlString& s) { s.Format(L"%S", L"wide"); }, L"wide"},
        {"above the BMP", L"", [](CAtlString& s) { s.Format(L"%d%s", 1, L"\x1F600"); }, L"1\x1F600"},
        {"255 fits the first buffer", L"", [&](CAtlString& s) { s.Format(L"%s", long255.c_str()); }, long255},
        {"256 needs the second", L"", [&](CAtlString& s) { s.Format(L"%s", long256.c_str()); }, long256},
        {"300 characters", L"old", [&](CAtlString& s) { s.Format(L"%ls", long300.c_str()); }, long300},
        {"AppendFormat past 256", L"x", [&](CAtlString& s) { s.AppendFormat(L"%s", long300.c_str()); }, L"x" + long300},
        {"AppendFormat twice", L"a",
         [](CAtlString& s) {
             s.AppendFormat(L"%d", 1);
             s.AppendFormat(L"-%d", 2);
         },
         L"a1-2"},
        {"encoding error", L"keep", [](CAtlString& s) { s.Format(L"%5s", "\xFF\xFE"); }, L"keep"},
        {"encoding error on append", L"keep", [](CAtlString& s) { s.AppendFormat(L"%5s", "\xFF"); }, L"keep"},
        {"above the cap", L"keep", [](CAtlString& s) { s.Format(L"%20000000d", 1); }, L"keep"},
        {"own text as argument", L"ab", [](CAtlString& s) { s.Format(L"%s%s", s.GetString(), s.GetString()); },
         L"abab"},
        {"own text appended", L"ab", [](CAtlString& s) { s.AppendFormat(L"%s", s.GetString()); }, L"abab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CAtlString s(row.start);
        row.op(s);
        EXPECT_EQ(row.expected, Wide(s));
        // The terminator must follow the last character whichever path produced the text,
        // including the failures that keep the old one.
        EXPECT_EQ(0, s.GetString()[s.GetLength()]);
    }
}

// An argument that cannot be converted fails at every buffer size, so the
// first failure ends the formatting instead of doubling the buffer up to the
// cap; a text that does not fit takes one more pass per doubling.
TEST(Formatting, WideStopsAtTheFirstEncodingError) {
    struct Row {
        const char* name;
        std::function<void(CAtlString&)> op;
        // 300 characters do not fit in 256 places but fit after one doubling to 512, which makes
        // two passes. The encoding errors must end after one.
        unsigned long passes;
    };
    const std::wstring long300(300, L'z');
    const std::vector<Row> rows = {
        {"Format", [](CAtlString& s) { s.Format(L"%5s", "\xFF\xFE"); }, 1},
        {"AppendFormat", [](CAtlString& s) { s.AppendFormat(L"%5s", "\xFF"); }, 1},
        {"a text that needs the second buffer", [&](CAtlString& s) { s.Format(L"%ls", long300.c_str()); }, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CAtlString s(L"keep");
        // The counter is not reset between rows, so each row measures the difference from its own
        // starting value.
        const unsigned long before = CAtlStringTesting::WideFormatPasses();
        row.op(s);
        EXPECT_EQ(row.passes, CAtlStringTesting::WideFormatPasses() - before);
    }
}

TEST(Formatting, Narrow) {
    const std::string long300(300, 'z');
    struct Row {
        const char* name;
        const char* start;
        std::function<void(CAtlStringA&)> op;
        std::string expected;
    };
    // The narrow format is passed on unchanged, so "100%%s" prints "100%s" and wide text needs an
    // explicit %ls. The C library encodes %ls by the current locale, so the C3 A9 row needs a
    // UTF-8 one. A surrogate cannot be encoded and leaves the old text.
    const std::vector<Row> rows = {
        {"%s takes a narrow text", "", [](CAtlStringA& s) { s.Format("%s=%d", "abc", 5); }, "abc=5"},
        {"no rewriting", "", [](CAtlStringA& s) { s.Format("100%%s"); }, "100%s"},
        {"%ls encodes", "", [](CAtlStringA& s) { s.Format("%ls", L"\xE9"); }, "\xC3\xA9"},
        {"300 bytes", "old", [&](CAtlStringA& s) { s.Format("%s", long300.c_str()); }, long300},
        {"AppendFormat past 256", "x", [&](CAtlStringA& s) { s.AppendFormat("%s", long300.c_str()); }, "x" + long300},
        {"encoding error", "keep", [](CAtlStringA& s) { s.Format("%ls", L"\xD800"); }, "keep"},
        {"above the cap", "keep", [](CAtlStringA& s) { s.Format("%20000000d", 1); }, "keep"},
        {"own text as argument", "ab", [](CAtlStringA& s) { s.AppendFormat("%s", s.GetString()); }, "abab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CAtlStringA s(row.start);
        row.op(s);
        EXPECT_EQ(row.expected, Bytes(s));
    }
}

// ---- QString bridges ----

TEST(QStringBridges, RoundTrips) {
    // The final 0 ends the array for fromUcs4, which is called without a length. The middle
    // character lies above 0xFFFF, so an error in joining or splitting surrogate pairs would show
    // in each direction.
    const char32_t ucs4[] = {U'a', 0x1F600, 0xE9, 0};
    const QString q = QString::fromUcs4(ucs4);
    ASSERT_EQ(4, q.size());  // U+1F600 is a surrogate pair in QString

    const CAtlString w(q);
    EXPECT_EQ(std::wstring(L"a\x1F600\xE9"), Wide(w));
    EXPECT_EQ(q, static_cast<QString>(w));
    EXPECT_EQ(q, AtlString2QString(w));
    EXPECT_EQ(std::wstring(L"a\x1F600\xE9"), Wide(QString2AtlString(q)));
    CAtlString assigned;
    assigned = q;
    EXPECT_TRUE(w == assigned);

    const CAtlStringA a(q);
    EXPECT_EQ("a\xF0\x9F\x98\x80\xC3\xA9", Bytes(a));
    EXPECT_EQ(q, static_cast<QString>(a));
    EXPECT_EQ("a\xF0\x9F\x98\x80\xC3\xA9", Bytes(QString2AtlStringA(q)));

    // Wide to narrow to wide keeps U+1F600.
    EXPECT_EQ(Wide(w), Wide(CAtlString(CAtlStringA(w.GetString()))));

    // Empty QStrings empty the strings; conversion stops at a 0 character.
    CAtlStringA na("x");
    // A null QString is assigned here and an empty but non-null one to the wide string below; both
    // must clear the old text.
    na = QString();
    EXPECT_TRUE(na.IsEmpty());
    CAtlString nw(L"x");
    nw = QString("");
    EXPECT_TRUE(nw.IsEmpty());
    EXPECT_TRUE(IsNil(CAtlString(QString(""))));
    // The string holds five characters, but the conversion to QString reads up to the first 0, so
    // "cd" does not arrive. Both twins behave alike in this.
    EXPECT_EQ(QString("ab"), static_cast<QString>(CAtlString(L"ab\0cd", 5)));
    EXPECT_EQ(QString("ab"), static_cast<QString>(CAtlStringA("ab\0cd", 5)));
}

}  // namespace
