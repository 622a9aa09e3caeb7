// The UTF-8 / UTF-16 / UTF-32 converters and the text utilities: round trips
// and where conversions stop at the first bad character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StringUtils.h"
#include "UTFUtils.h"

namespace {

// Checks the UTF converters with tables of single cases and the string helpers with direct calls.
// The converters take the addresses of a source and a target pointer and move both forward, so the
// tests read the output as the range from the buffer's start to the moved target pointer. The
// result code then says whether the input was fine, illegal or cut short, or the target was full.
// The string helpers allocate their result, which the test frees with delete[], and turn a null
// input into a null result.
struct Utf8To32Case {
    const char* name;
    std::vector<UTF8> in;
    ConversionFlags flags;
    size_t targetRoom;
    ConversionResult result;
    std::vector<UTF32> out;
    size_t consumed;
};
void PrintTo(const Utf8To32Case& c, std::ostream* os) { *os << c.name; }

class Utf8To32 : public ::testing::TestWithParam<Utf8To32Case> {};

TEST_P(Utf8To32, Converts) {
    const auto& c = GetParam();
    // The limit passed below is targetRoom, one element short of the vector's end, so the room
    // under test is smaller than the memory behind it.
    std::vector<UTF32> target(c.targetRoom + 1, 0xDEAD);
    const UTF8* src = c.in.data();
    UTF32* dst = target.data();
    EXPECT_EQ(ConvertUTF8toUTF32(&src, c.in.data() + c.in.size(), &dst, target.data() + c.targetRoom, c.flags),
              c.result);
    EXPECT_EQ(std::vector<UTF32>(target.data(), dst), c.out);
    // On failure the source pointer stays on the first byte of the character that could not be
    // converted. For 41 C0 80 the 'A' is done and one byte is consumed.
    EXPECT_EQ(static_cast<size_t>(src - c.in.data()), c.consumed);
}

// C3 A9 decodes as (3 << 6) | 29 hex = E9. ED A0 80 would give the surrogate D800 and F4 90 80 80
// would give 110000, one above the highest code point, so both are illegal; for the surrogate the
// lenient flag makes no difference. A sequence cut off by the end of the input is reported as
// exhausted, not illegal, so a caller can tell missing bytes from bad ones.
INSTANTIATE_TEST_SUITE_P(
    Legality, Utf8To32,
    ::testing::Values(
        Utf8To32Case{"ascii", {0x41, 0x42}, strictConversion, 4, conversionOK, {0x41, 0x42}, 2},
        Utf8To32Case{"two_byte", {0xC3, 0xA9}, strictConversion, 4, conversionOK, {0xE9}, 2},
        Utf8To32Case{"four_byte", {0xF0, 0x9F, 0x98, 0x80}, strictConversion, 4, conversionOK, {0x1F600}, 4},
        Utf8To32Case{"max_legal", {0xF4, 0x8F, 0xBF, 0xBF}, strictConversion, 4, conversionOK, {0x10FFFF}, 4},
        Utf8To32Case{"overlong_2", {0x41, 0xC0, 0x80}, strictConversion, 4, sourceIllegal, {0x41}, 1},
        Utf8To32Case{"overlong_C1", {0xC1, 0xBF}, lenientConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"overlong_3", {0xE0, 0x80, 0x80}, strictConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"overlong_4", {0xF0, 0x80, 0x80, 0x80}, strictConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"surrogate", {0xED, 0xA0, 0x80}, strictConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"surrogate_lenient", {0xED, 0xA0, 0x80}, lenientConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"above_10ffff", {0xF4, 0x90, 0x80, 0x80}, strictConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"lead_f5", {0xF5, 0x80, 0x80, 0x80}, strictConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"lone_continuation", {0x80}, strictConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"bad_continuation", {0xC3, 0x28}, strictConversion, 4, sourceIllegal, {}, 0},
        // A byte below 80 after ED or F4 is no continuation: the 'A' stays text.
        Utf8To32Case{"ed_ascii_second", {0xED, 0x41, 0x80}, strictConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"ed_ascii_lenient", {0xED, 0x41, 0x80}, lenientConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"f4_ascii_second", {0xF4, 0x41, 0x80, 0x80}, strictConversion, 4, sourceIllegal, {}, 0},
        Utf8To32Case{"ed_last_legal", {0xED, 0x9F, 0xBF}, strictConversion, 4, conversionOK, {0xD7FF}, 3},
        Utf8To32Case{"truncated_2", {0x61, 0xC3}, strictConversion, 4, sourceExhausted, {0x61}, 1},
        Utf8To32Case{"truncated_3", {0xE2, 0x82}, strictConversion, 4, sourceExhausted, {}, 0},
        Utf8To32Case{"target_full", {0x61, 0xC3, 0xA9}, strictConversion, 1, targetExhausted, {0x61}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf32To8Case {
    const char* name;
    UTF32 ch;
    ConversionFlags flags;
    ConversionResult result;
    std::vector<UTF8> out;
};
void PrintTo(const Utf32To8Case& c, std::ostream* os) { *os << c.name; }

class Utf32To8 : public ::testing::TestWithParam<Utf32To8Case> {};

TEST_P(Utf32To8, Converts) {
    const auto& c = GetParam();
    UTF8 target[8];
    // The field itself serves as a source of one element, which is why the end pointer is simply
    // one past it.
    const UTF32* src = &c.ch;
    UTF8* dst = target;
    EXPECT_EQ(ConvertUTF32toUTF8(&src, &c.ch + 1, &dst, target + 8, c.flags), c.result);
    EXPECT_EQ(std::vector<UTF8>(target, dst), c.out);
    // The length helper must agree with the bytes written. A rejected character has no output to
    // compare with.
    if (c.result == conversionOK) {
        EXPECT_EQ(static_cast<int>(c.out.size()), UTF8BytesForUTF32(c.ch));
    }
}

// The values sit on both sides of each change in length: 7F needs one byte and 80 two, 7FF two and
// 800 three, FFFF three and 10000 four. 7FF is split into 1F and 3F, giving C0 | 1F = DF and 80 |
// 3F = BF. A surrogate is refused in strict mode and encoded like an ordinary three-byte value in
// lenient mode.
INSTANTIATE_TEST_SUITE_P(
    CodePoints, Utf32To8,
    ::testing::Values(Utf32To8Case{"x7f", 0x7F, strictConversion, conversionOK, {0x7F}},
                      Utf32To8Case{"x80", 0x80, strictConversion, conversionOK, {0xC2, 0x80}},
                      Utf32To8Case{"x7ff", 0x7FF, strictConversion, conversionOK, {0xDF, 0xBF}},
                      Utf32To8Case{"x800", 0x800, strictConversion, conversionOK, {0xE0, 0xA0, 0x80}},
                      Utf32To8Case{"xffff", 0xFFFF, strictConversion, conversionOK, {0xEF, 0xBF, 0xBF}},
                      Utf32To8Case{"x10000", 0x10000, strictConversion, conversionOK, {0xF0, 0x90, 0x80, 0x80}},
                      Utf32To8Case{"x10ffff", 0x10FFFF, strictConversion, conversionOK, {0xF4, 0x8F, 0xBF, 0xBF}},
                      Utf32To8Case{"x110000", 0x110000, strictConversion, conversionOK, {0xF4, 0x90, 0x80, 0x80}},
                      Utf32To8Case{"x200000", 0x200000, strictConversion, conversionOK, {0xFF, 0xBD}},
                      Utf32To8Case{"xd800_strict", 0xD800, strictConversion, sourceIllegal, {}},
                      Utf32To8Case{"xd800_lenient", 0xD800, lenientConversion, conversionOK, {0xED, 0xA0, 0x80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UTFUtils, Utf32To8TargetFullLeavesSourceOnCharacter) {
    const UTF32 in[] = {0x41, 0x20AC};
    // 41 takes one byte and 20AC needs three, but only two are left.
    UTF8 out[3];
    const UTF32* src = in;
    UTF8* dst = out;
    EXPECT_EQ(ConvertUTF32toUTF8(&src, in + 2, &dst, out + 3, strictConversion), targetExhausted);
    // Both pointers stay where the unfinished character begins, with no part of it counted as
    // output, so a caller can go on from here with a new buffer.
    EXPECT_EQ(src, in + 1);
    EXPECT_EQ(dst, out + 1);
}

struct Utf16Case {
    const char* name;
    std::vector<UTF32> in32;  // for 32->16
    ConversionFlags flags;
    ConversionResult result;
    std::vector<UTF16> out16;
};
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf32To16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf32To16, Converts) {
    const auto& c = GetParam();
    UTF16 out[8];
    const UTF32* src = c.in32.data();
    UTF16* dst = out;
    EXPECT_EQ(ConvertUTF32toUTF16(&src, c.in32.data() + c.in32.size(), &dst, out + 8, c.flags), c.result);
    EXPECT_EQ(std::vector<UTF16>(out, dst), c.out16);
}

// For 1F600 the offset above 10000 is F600; its upper ten bits, 3D, give D83D and its lower ten,
// 200, give DE00. In strict mode the two kinds of bad input behave differently: a value above
// 10FFFF is skipped and the rest still converted, though the result says illegal, while a
// surrogate stops the conversion before the 42. Lenient mode writes the replacement character FFFD
// for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf32To16,
    ::testing::Values(Utf16Case{"bmp", {0x41, 0xFFFF}, strictConversion, conversionOK, {0x41, 0xFFFF}},
                      Utf16Case{"pair", {0x1F600}, strictConversion, conversionOK, {0xD83D, 0xDE00}},
                      Utf16Case{"above_max_skipped", {0x110000, 0x41}, strictConversion, sourceIllegal, {0x41}},
                      Utf16Case{"above_max_lenient", {0x110000}, lenientConversion, conversionOK, {0xFFFD}},
                      Utf16Case{"surrogate_strict", {0x41, 0xD800, 0x42}, strictConversion, sourceIllegal, {0x41}},
                      Utf16Case{"surrogate_lenient", {0xD800}, lenientConversion, conversionOK, {0xFFFD}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf16To32Case {
    const char* name;
    std::vector<UTF16> in;
    ConversionFlags flags;
    ConversionResult result;
    std::vector<UTF32> out;
};
void PrintTo(const Utf16To32Case& c, std::ostream* os) { *os << c.name; }

class Utf16To32 : public ::testing::TestWithParam<Utf16To32Case> {};

TEST_P(Utf16To32, Converts) {
    const auto& c = GetParam();
    UTF32 out[8];
    const UTF16* src = c.in.data();
    UTF32* dst = out;
    EXPECT_EQ(ConvertUTF16toUTF32(&src, c.in.data() + c.in.size(), &dst, out + 8, c.flags), c.result);
    EXPECT_EQ(std::vector<UTF32>(out, dst), c.out);
}

// Strict mode refuses a low surrogate without a high one before it, and a high one followed by
// something else; lenient mode copies both unchanged. A high surrogate at the very end has no
// successor to check and is copied even in strict mode, with conversionOK.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16To32,
    ::testing::Values(
        Utf16To32Case{"pair", {0xD83D, 0xDE00}, strictConversion, conversionOK, {0x1F600}},
        Utf16To32Case{"lone_low_strict", {0x41, 0xDC00}, strictConversion, sourceIllegal, {0x41}},
        Utf16To32Case{"lone_low_lenient", {0xDC00}, lenientConversion, conversionOK, {0xDC00}},
        Utf16To32Case{"high_then_other_strict", {0xD800, 0x41}, strictConversion, sourceIllegal, {}},
        Utf16To32Case{"high_then_other_lenient", {0xD800, 0x41}, lenientConversion, conversionOK, {0xD800, 0x41}},
        Utf16To32Case{"high_last_copied", {0x41, 0xD800}, strictConversion, conversionOK, {0x41, 0xD800}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UTFUtils, Utf16Utf8PairAndLegality) {
    const UTF16 in[] = {0x41, 0xD83D, 0xDE00};
    UTF8 out[8];
    const UTF16* s = in;
    UTF8* d = out;
    EXPECT_EQ(ConvertUTF16toUTF8(&s, in + 3, &d, out + 8, strictConversion), conversionOK);
    EXPECT_EQ(std::vector<UTF8>(out, d), (std::vector<UTF8>{0x41, 0xF0, 0x9F, 0x98, 0x80}));
    UTF16 back[4];
    const UTF8* s8 = out;
    UTF16* d16 = back;
    // The end of the input is d, where the first conversion stopped, so only the bytes really
    // written are read back and not the unused rest of the buffer.
    EXPECT_EQ(ConvertUTF8toUTF16(&s8, d, &d16, back + 4, strictConversion), conversionOK);
    EXPECT_EQ(std::vector<UTF16>(back, d16), (std::vector<UTF16>{0x41, 0xD83D, 0xDE00}));

    const UTF8 good[] = {0xE2, 0x82, 0xAC};
    const UTF8 overlong[] = {0xE0, 0x80, 0x80};
    EXPECT_TRUE(isLegalUTF8Sequence(good, good + 3));
    // Two of the three bytes: a sequence cut short is not legal, even though each byte in it is
    // fine so far.
    EXPECT_FALSE(isLegalUTF8Sequence(good, good + 2));
    EXPECT_FALSE(isLegalUTF8Sequence(overlong, overlong + 3));
    // ED and F4 narrow the range of the second byte from above (9F and 8F). These two cases show
    // that the lower limit of 80 holds for them as well.
    const UTF8 edAscii[] = {0xED, 0x41, 0x80};
    const UTF8 f4Ascii[] = {0xF4, 0x7F, 0x80, 0x80};
    EXPECT_FALSE(isLegalUTF8Sequence(edAscii, edAscii + 3));
    EXPECT_FALSE(isLegalUTF8Sequence(f4Ascii, f4Ascii + 4));
}

TEST(StringUtils, ConversionsStopAtTheFirstBadCharacter) {
    // DFFF is a lone low surrogate. It goes in as a number because C++ does not allow a surrogate
    // as a universal character name. The 'x' after it must not show up in the result.
    const wchar_t text[] = {L'o', L'k', static_cast<wchar_t>(0xDFFF), L'x', 0};
    char* utf8 = nullptr;
    UnicodeToUTF8(text, utf8);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "ok");
    delete[] utf8;

    wchar_t* wide = nullptr;
    // C3 announces a second byte, but the string ends there. The complete characters before it are
    // kept.
    UTF8ToUnicode("ab\xC3", wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"ab");
    delete[] wide;

    // utf8 still holds the address freed above, so the check proves that a null source overwrites
    // the output pointer and does not leave it as it was.
    UnicodeToUTF8(static_cast<const wchar_t*>(nullptr), utf8);
    EXPECT_EQ(utf8, nullptr);
    UTF8ToUnicode(static_cast<const char*>(nullptr), wide);
    EXPECT_EQ(wide, nullptr);

    char* mb = nullptr;
    // The multibyte form depends on the process's locale. In another one the two bytes C3 A9
    // expected for the accented letter would not come out.
    UnicodeToMultiByte(L"caf\u00e9", mb);  // C.UTF-8 locale from the test main
    ASSERT_NE(mb, nullptr);
    EXPECT_STREQ(mb, "caf\xC3\xA9");
    MultiByteToUnicode(mb, wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"caf\u00e9");
    delete[] mb;
    delete[] wide;
    // FF cannot occur in UTF-8. Here the result is a null pointer, whereas UTF8ToUnicode above
    // returned the text before the bad byte.
    MultiByteToUnicode("\xFF", wide);
    EXPECT_EQ(wide, nullptr);

    wchar_t dest[5];
    // The array starts uninitialised, so the zeros at 2 and 4 must come from the call: the copy
    // fills up to the given count like wcsncpy.
    StringNCopyW(dest, L"ab", 5);
    EXPECT_EQ(dest[2], L'\0');
    EXPECT_EQ(dest[4], L'\0');
    wchar_t full[3] = {L'x', L'x', L'x'};
    // Six characters into room for three: the last place holds 'c' and no terminator is written.
    // After such a copy the caller must end the string itself before using it as one.
    StringNCopyW(full, L"abcdef", 3);
    EXPECT_EQ(full[2], L'c');
    EXPECT_EQ(StringLenW(L"four"), 4u);
}

}  // namespace
