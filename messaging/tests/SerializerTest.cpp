// The wire encoding of every primitive: exact bytes, widths, round trips,
// the decoding rules, truncated input that fails without a read past the
// end, counts against the bytes that remain, and long strings cut at a whole
// character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Serializer.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Runs one encoder against a buffer of exactly the size its size function gave. The cursor goes in
// by reference and the encoder moves it on, so its final distance from the start is the number of
// bytes written, which has to match the size. The check is an EXPECT because gtest's ASSERT macros
// can only be used in functions that return void.
Bytes Encode(int size, const std::function<void(char*&)>& write) {
    std::vector<char> buffer(static_cast<size_t>(size));
    char* cursor = buffer.data();
    write(cursor);
    EXPECT_EQ(cursor - buffer.data(), size) << "size pass and write pass disagree";
    return Bytes(buffer.begin(), buffer.end());
}

// One row of the encoding table. The size and the write are callables, so the serializer runs
// inside the test body, where a failure is reported under the row's name, and not while the table
// is being registered.
struct WireCase {
    const char* name;
    std::function<int()> size;
    std::function<void(char*&)> write;
    // The whole output, including any length prefix, written as literal bytes so that it does not
    // depend on the serializer's own decoder.
    Bytes expected;
};
// gtest finds this by argument-dependent lookup. Without it a failing row would be printed as a
// raw dump of the struct's bytes.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class WireBytes : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireBytes, EncodesExactly) {
    const WireCase& c = GetParam();
    EXPECT_EQ(Encode(c.size(), c.write), c.expected);
}

const wchar_t kSurrogateThird[] = {L'a', L'b', static_cast<wchar_t>(0xD800), L'c', 0};
// With the surrogate in front nothing precedes it, so the result is length 0, the same two bytes
// as a null or an empty string.
const wchar_t kSurrogateFirst[] = {static_cast<wchar_t>(0xDC00), L'x', 0};

// Multi-byte values travel high byte first. The narrow character 0xE9 is widened without its sign,
// giving 00 E9 and not FF E9. The wide character 0x1F600 keeps only its low 16 bits, F6 00. A null
// or negative-length memory buffer becomes a bare zero length. The string length prefix counts
// encoded bytes, not characters, so a single U+00E9 has length 2. Row names become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Primitives, WireBytes,
    ::testing::Values(
        WireCase{"int32_1", [] { return CSerializer::GetIntSize(); }, [](char*& c) { CSerializer::SerializeInt(c, 1); },
                 {0, 0, 0, 1}},
        WireCase{"int32_m2", [] { return CSerializer::GetIntSize(); },
                 [](char*& c) { CSerializer::SerializeInt(c, -2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        WireCase{"uint32", [] { return CSerializer::GetUnsignedIntSize(); },
                 [](char*& c) { CSerializer::SerializeUnsignedInt(c, 0x01020304u); }, {1, 2, 3, 4}},
        WireCase{"int16", [] { return CSerializer::GetPrimitiveSize_Int16(); },
                 [](char*& c) { CSerializer::SerializePrimitive_Int16(c, 0x1234); }, {0x12, 0x34}},
        WireCase{"short_m1", [] { return CSerializer::GetShortSize(); },
                 [](char*& c) { CSerializer::SerializeShort(c, -1); }, {0xFF, 0xFF}},
        WireCase{"ushort", [] { return CSerializer::GetUnsignedShortSize(); },
                 [](char*& c) { CSerializer::SerializeUnsignedShort(c, 0xABCD); }, {0xAB, 0xCD}},
        WireCase{"int8", [] { return CSerializer::GetPrimitiveSize_Int8(); },
                 [](char*& c) { CSerializer::SerializePrimitive_Int8(c, 0x7F); }, {0x7F}},
        WireCase{"byte", [] { return CSerializer::GetByteSize(); },
                 [](char*& c) { CSerializer::SerializeByte(c, static_cast<char>(0xE9)); }, {0xE9}},
        WireCase{"ubyte", [] { return CSerializer::GetUnsignedByteSize(); },
                 [](char*& c) { CSerializer::SerializeUnsignedByte(c, 200); }, {200}},
        WireCase{"bool", [] { return CSerializer::GetBooleanSize(); },
                 [](char*& c) { CSerializer::SerializeBoolean(c, true); }, {1}},
        WireCase{"charA_e9", [] { return CSerializer::GetCharSize(); },
                 [](char*& c) { CSerializer::SerializeCharA(c, static_cast<char>(0xE9)); }, {0x00, 0xE9}},
        WireCase{"charW_1f600", [] { return CSerializer::GetCharSize(); },
                 [](char*& c) { CSerializer::SerializeCharW(c, static_cast<wchar_t>(0x1F600)); }, {0xF6, 0x00}},
        WireCase{"float_1", [] { return CSerializer::GetFloatSize(); },
                 [](char*& c) { CSerializer::SerializeFloat(c, 1.0f); }, {0x3F, 0x80, 0, 0}},
        WireCase{"double_1", [] { return CSerializer::GetDoubleSize(); },
                 [](char*& c) { CSerializer::SerializeDouble(c, 1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        WireCase{"membuf_null", [] { return CSerializer::GetMemoryBufferSize(nullptr, 5); },
                 [](char*& c) { CSerializer::SerializeMemoryBuffer(c, nullptr, 5); }, {0, 0, 0, 0}},
        WireCase{"membuf_3", [] { return CSerializer::GetMemoryBufferSize("xyz", 3); },
                 [](char*& c) { CSerializer::SerializeMemoryBuffer(c, "xyz", 3); }, {0, 0, 0, 3, 'x', 'y', 'z'}},
        WireCase{"membuf_negative", [] { return CSerializer::GetMemoryBufferSize("xyz", -4); },
                 [](char*& c) { CSerializer::SerializeMemoryBuffer(c, "xyz", -4); }, {0, 0, 0, 0}},
        WireCase{"stringW_abc", [] { return CSerializer::GetStringSizeW(L"abc"); },
                 [](char*& c) { CSerializer::SerializeStringW(c, L"abc"); }, {0, 3, 'a', 'b', 'c'}},
        WireCase{"stringW_e9", [] { return CSerializer::GetStringSizeW(L"\u00e9"); },
                 [](char*& c) { CSerializer::SerializeStringW(c, L"\u00e9"); }, {0, 2, 0xC3, 0xA9}},
        WireCase{"stringW_null", [] { return CSerializer::GetStringSizeW(nullptr); },
                 [](char*& c) { CSerializer::SerializeStringW(c, nullptr); }, {0, 0}},
        WireCase{"stringW_empty", [] { return CSerializer::GetStringSizeW(L""); },
                 [](char*& c) { CSerializer::SerializeStringW(c, L""); }, {0, 0}},
        WireCase{"stringW_surrogate_first", [] { return CSerializer::GetStringSizeW(kSurrogateFirst); },
                 [](char*& c) { CSerializer::SerializeStringW(c, kSurrogateFirst); }, {0, 0}},
        WireCase{"stringW_surrogate_third", [] { return CSerializer::GetStringSizeW(kSurrogateThird); },
                 [](char*& c) { CSerializer::SerializeStringW(c, kSurrogateThird); }, {0, 2, 'a', 'b'}},
        WireCase{"stringA_abc", [] { return CSerializer::GetStringSizeA("abc"); },
                 [](char*& c) { CSerializer::SerializeStringA(c, "abc"); }, {0, 3, 'a', 'b', 'c'}},
        WireCase{"stringA_null", [] { return CSerializer::GetStringSizeA(nullptr); },
                 [](char*& c) { CSerializer::SerializeStringA(c, nullptr); }, {0, 0}}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

// Literal widths, because a round trip cannot notice a changed one: if size, writer and reader all
// moved together, it would still pass while the wire format had changed.
TEST(Serializer, PrimitiveWidths) {
    EXPECT_EQ(CSerializer::GetPrimitiveSize_Int8(), 1);
    EXPECT_EQ(CSerializer::GetPrimitiveSize_Int16(), 2);
    EXPECT_EQ(CSerializer::GetPrimitiveSize_Int32(), 4);
    EXPECT_EQ(CSerializer::GetBooleanSize(), 1);
    EXPECT_EQ(CSerializer::GetCharSize(), 2);
    EXPECT_EQ(CSerializer::GetIntSize(), 4);
    EXPECT_EQ(CSerializer::GetDoubleSize(), 8);
}

// Writes a run of values into one buffer and reads them back in the same order. The format carries
// no type tags, so the size sum, the writes and the reads must list the same items; a new
// primitive has to be added in all three places.
TEST(Serializer, RoundTripOfEveryPrimitive) {
    const int size = CSerializer::GetPrimitiveSize_Int8() + CSerializer::GetPrimitiveSize_Int16() +
                     CSerializer::GetPrimitiveSize_Int32() + CSerializer::GetByteSize() +
                     CSerializer::GetUnsignedByteSize() + CSerializer::GetBooleanSize() + 2 * CSerializer::GetCharSize() +
                     CSerializer::GetShortSize() + CSerializer::GetUnsignedShortSize() + CSerializer::GetIntSize() +
                     CSerializer::GetUnsignedIntSize() + CSerializer::GetFloatSize() + CSerializer::GetDoubleSize() +
                     CSerializer::GetMemoryBufferSize("\x01\x00\x02", 3) + CSerializer::GetStringSizeW(L"w\u00e9\U0001F600") +
                     CSerializer::GetStringSizeA("narrow");
    std::vector<char> buffer(static_cast<size_t>(size));
    char* w = buffer.data();
    // The top bit is set in this value and the next two, so a decoder that returned them
    // sign-extended would not compare equal.
    CSerializer::SerializePrimitive_Int8(w, 0xA5);
    CSerializer::SerializePrimitive_Int16(w, 0xBEEF);
    CSerializer::SerializePrimitive_Int32(w, 0xDEADBEEFu);
    CSerializer::SerializeByte(w, -5);
    CSerializer::SerializeUnsignedByte(w, 250);
    CSerializer::SerializeBoolean(w, true);
    CSerializer::SerializeCharA(w, static_cast<char>(0xE9));
    // U+20AC fits in the two bytes a character gets, so unlike 0x1F600 it survives the round trip.
    CSerializer::SerializeCharW(w, L'\u20AC');
    CSerializer::SerializeShort(w, -12345);
    CSerializer::SerializeUnsignedShort(w, 54321);
    CSerializer::SerializeInt(w, -123456789);
    CSerializer::SerializeUnsignedInt(w, 4000000000u);
    // The floating-point values are later compared exactly, which is right here: their bits are
    // carried over whole and nothing is recomputed.
    CSerializer::SerializeFloat(w, -2.5f);
    CSerializer::SerializeDouble(w, 3.141592653589793);
    // The zero byte in the middle shows that the explicit length, not a terminator, decides how
    // much is copied.
    CSerializer::SerializeMemoryBuffer(w, "\x01\x00\x02", 3);
    // The three characters take one, two and four bytes in UTF-8, so the string covers several
    // sequence lengths at once.
    CSerializer::SerializeStringW(w, L"w\u00e9\U0001F600");
    CSerializer::SerializeStringA(w, "narrow");
    // Fatal, because reading back from a buffer whose layout is already off would only produce
    // misleading failures further down.
    ASSERT_EQ(w - buffer.data(), size);

    CReadCursor r(buffer.data(), buffer.size());
    EXPECT_EQ(CSerializer::DeserializePrimitive_Int8(r), 0xA5);
    EXPECT_EQ(CSerializer::DeserializePrimitive_Int16(r), 0xBEEF);
    EXPECT_EQ(CSerializer::DeserializePrimitive_Int32(r), 0xDEADBEEFu);
    EXPECT_EQ(CSerializer::DeserializeByte(r), -5);
    EXPECT_EQ(CSerializer::DeserializeUnsignedByte(r), 250);
    EXPECT_TRUE(CSerializer::DeserializeBoolean(r));
    // Plain char is signed on many platforms, where 0xE9 would compare as -23 and not 233; hence
    // the cast.
    EXPECT_EQ(static_cast<unsigned char>(CSerializer::DeserializeCharA(r)), 0xE9);
    EXPECT_EQ(CSerializer::DeserializeCharW(r), L'\u20AC');
    EXPECT_EQ(CSerializer::DeserializeShort(r), -12345);
    EXPECT_EQ(CSerializer::DeserializeUnsignedShort(r), 54321);
    EXPECT_EQ(CSerializer::DeserializeInt(r), -123456789);
    EXPECT_EQ(CSerializer::DeserializeUnsignedInt(r), 4000000000u);
    EXPECT_EQ(CSerializer::DeserializeFloat(r), -2.5f);
    EXPECT_EQ(CSerializer::DeserializeDouble(r), 3.141592653589793);
    // The decoder allocates the result and hands it over through the reference; the caller
    // releases it with delete[]. The same holds for the two strings below.
    char* mem = nullptr;
    EXPECT_EQ(CSerializer::DeserializeMemoryBuffer(r, mem), 3);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(0, memcmp(mem, "\x01\x00\x02", 3));
    delete[] mem;
    wchar_t* wide = nullptr;
    CSerializer::DeserializeStringW(r, wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"w\u00e9\U0001F600");
    delete[] wide;
    char* narrow = nullptr;
    CSerializer::DeserializeStringA(r, narrow);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "narrow");
    delete[] narrow;
    EXPECT_TRUE(r.Ok());
    // Together with Ok this shows that the readers consumed exactly what the writers produced,
    // with no byte left over.
    EXPECT_TRUE(r.AtEnd());
}

TEST(Serializer, DecodingRules) {
    {
        const char bytes[] = {0x02};
        CReadCursor r(bytes, 1);
        // A boolean byte need not be 1 to count as true; 2 does as well.
        EXPECT_TRUE(CSerializer::DeserializeBoolean(r));
    }
    {
        const char bytes[] = {(char)0xF6, 0x00};
        CReadCursor r(bytes, 2);
        // The value comes back zero-extended. It is also what a sent 0x1F600 turns into: the upper
        // bits are gone and the reader cannot restore them.
        EXPECT_EQ(static_cast<uint32_t>(CSerializer::DeserializeCharW(r)), 0xF600u);
    }
    {
        // Empty and null strings both come back as null.
        const char bytes[] = {0, 0};
        CReadCursor r(bytes, 2);
        // A non-null start value, never dereferenced, so that the null found afterwards must have
        // been stored by the decoder.
        wchar_t* out = reinterpret_cast<wchar_t*>(1);
        CSerializer::DeserializeStringW(r, out);
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(r.Ok());
    }
    {
        // C3 28: the first sequence is illegal, so the result is empty.
        const char bytes[] = {0, 2, (char)0xC3, 0x28};
        CReadCursor r(bytes, 4);
        wchar_t* out = nullptr;
        CSerializer::DeserializeStringW(r, out);
        // Unlike a string of length 0, one whose bytes cannot be decoded gives an allocated empty
        // string, which the caller still has to free.
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, L"");
        delete[] out;
        // The declared two bytes are consumed even though they gave no text, so whatever follows
        // in a message would still be read from the right place.
        EXPECT_TRUE(r.AtEnd());
    }
    {
        // A null buffer decodes as null with length 0; a negative length as null too.
        const char zero[] = {0, 0, 0, 0};
        CReadCursor r(zero, 4);
        char* out = reinterpret_cast<char*>(1);
        EXPECT_EQ(CSerializer::DeserializeMemoryBuffer(r, out), 0);
        EXPECT_EQ(out, nullptr);
        const char negative[] = {(char)0xFF, (char)0xFF, (char)0xFF, (char)0xFF, 'x'};
        CReadCursor n(negative, 5);
        EXPECT_EQ(CSerializer::DeserializeMemoryBuffer(n, out), -1);
        EXPECT_EQ(out, nullptr);
        // Only the four length bytes were taken; the 'x' behind them is untouched.
        EXPECT_EQ(n.Remaining(), 1u);
    }
}

// Every variable-length decoder fails cleanly on input that ends early.
struct TruncationCase {
    const char* name;
    Bytes input;
    // Runs the decoder under test. The test body itself checks only that the cursor failed, so
    // expectations about returned values and output pointers belong in here.
    std::function<void(CReadCursor&)> read;
};
void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

class Truncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(Truncation, FailsWithoutReadingPastTheEnd) {
    const TruncationCase& c = GetParam();
    // Exact-size heap copy so ASan catches any read beyond it.
    char* exact = new char[c.input.empty() ? 1 : c.input.size()];
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!c.input.empty()) memcpy(exact, c.input.data(), c.input.size());
    // The cursor gets the input's size, not the allocation's: for the empty input it sees 0 bytes
    // although one was allocated.
    CReadCursor r(exact, c.input.size());
    c.read(r);
    EXPECT_FALSE(r.Ok());
    delete[] exact;
}

// The inputs stop either inside a fixed-width value or length prefix, such as 3 of an int's 4
// bytes, or after a prefix that promises more than follows, such as a string of 65535 bytes with
// one present.
INSTANTIATE_TEST_SUITE_P(
    VariableLength, Truncation,
    ::testing::Values(
        TruncationCase{"int_short", {0, 0, 1}, [](CReadCursor& r) { CSerializer::DeserializeInt(r); }},
        TruncationCase{"double_short", {0, 0, 0, 0, 0, 0, 0}, [](CReadCursor& r) { CSerializer::DeserializeDouble(r); }},
        TruncationCase{"empty_byte", {}, [](CReadCursor& r) { CSerializer::DeserializeByte(r); }},
        TruncationCase{"membuf_length_short", {0, 0},
                       [](CReadCursor& r) {
                           char* out = nullptr;
                           EXPECT_EQ(CSerializer::DeserializeMemoryBuffer(r, out), 0);
                           EXPECT_EQ(out, nullptr);
                       }},
        TruncationCase{"membuf_body_short", {0, 0, 0, 9, 'a', 'b'},
                       [](CReadCursor& r) {
                           char* out = nullptr;
                           // The prefix says 9 and two bytes remain. The decoder reports 0, not
                           // the promised 9, so a caller that looks only at the length does not go
                           // on to use a null buffer.
                           EXPECT_EQ(CSerializer::DeserializeMemoryBuffer(r, out), 0);
                           EXPECT_EQ(out, nullptr);
                       }},
        TruncationCase{"membuf_huge", {0x7F, 0xFF, 0xFF, 0xFF, 'a'},
                       [](CReadCursor& r) {
                           char* out = nullptr;
                           // The prefix claims 2147483647 bytes with one present, and the output
                           // must still be null.
                           CSerializer::DeserializeMemoryBuffer(r, out);
                           EXPECT_EQ(out, nullptr);
                       }},
        TruncationCase{"stringW_count_short", {0},
                       [](CReadCursor& r) {
                           wchar_t* out = nullptr;
                           CSerializer::DeserializeStringW(r, out);
                           EXPECT_EQ(out, nullptr);
                       }},
        TruncationCase{"stringW_body_short", {0, 5, 'a', 'b'},
                       [](CReadCursor& r) {
                           wchar_t* out = nullptr;
                           CSerializer::DeserializeStringW(r, out);
                           EXPECT_EQ(out, nullptr);
                       }},
        TruncationCase{"stringA_body_short", {0xFF, 0xFF, 'a'},
                       [](CReadCursor& r) {
                           char* out = nullptr;
                           CSerializer::DeserializeStringA(r, out);
                           EXPECT_EQ(out, nullptr);
                       }},
        TruncationCase{"after_failure_nothing_is_read", {0, 0, 0, 0, 0, 0, 0, 7},
                       [](CReadCursor& r) {
                           // Asking for 9 of 8 bytes fails the cursor and takes nothing.
                           r.Take(9);
                           EXPECT_EQ(CSerializer::DeserializeInt(r), 0);
                           // This is the telling check: the next four bytes are zero, so a real
                           // read would have returned 0 too, but it would have left 4 bytes here.
                           EXPECT_EQ(r.Remaining(), 8u);
                       }}),
    [](const ::testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

// A count against the bytes that remain: 8 bytes left (of 10, two taken).
struct CountCase {
    const char* name;
    bool failedBefore;
    // 64 bits wide so that a row can hold a count whose product with the item size overflows.
    uint64_t count;
    size_t bytesEach;
    // Expected both as the return value and as the cursor's state afterwards: a count that does
    // not fit also fails the cursor.
    bool fits;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountAgainstRemaining : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountAgainstRemaining, FitsOrFailsTheCursor) {
    const CountCase& c = GetParam();
    const char bytes[10] = {};
    CReadCursor r(bytes, sizeof bytes);
    // Makes the remaining bytes differ from the total, so that a check against the wrong one
    // shows: three records of 3 bytes need 9, which is within 10 but not within 8.
    r.Take(2);
    // A cursor that has already failed refuses even a count of 0, which fits on a good one.
    if (c.failedBefore) r.Fail();
    EXPECT_EQ(r.CountFits(c.count, c.bytesEach), c.fits);
    EXPECT_EQ(r.Ok(), c.fits);
    EXPECT_EQ(r.Remaining(), 8u) << "the check consumes nothing";
}

// In the wrapping row, (2^62 + 1) * 4 is 2^64 + 4, which becomes 4 in 64 bits and would seem to
// fit into 8, so the check must not rely on the plain product. Items of size 0 fit in any number,
// 1000 here, so a check that divides by the item size has to treat 0 separately.
INSTANTIATE_TEST_SUITE_P(
    Counts, CountAgainstRemaining,
    ::testing::Values(CountCase{"none", false, 0, 4, true}, CountCase{"all_bytes", false, 2, 4, true},
                      CountCase{"one_past", false, 3, 4, false}, CountCase{"records_of_3_fit", false, 2, 3, true},
                      CountCase{"records_of_3_one_past", false, 3, 3, false},
                      CountCase{"wraps_when_multiplied", false, (uint64_t{1} << 62) + 1, 4, false},
                      CountCase{"zero_size_items", false, 1000, 0, true},
                      CountCase{"failed_before", true, 0, 4, false}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// The length prefix has two bytes, so at most 65535 bytes of text can travel, and longer text is
// shortened without an error. The lengths here lie below, exactly at and just above that limit.
TEST(Serializer, LongStringIsCutAtAWholeCharacter) {
    // 30000 two-byte characters plus one: 60002 bytes fit; 40000 do not.
    std::wstring fits(30001, L'\u00e9');
    EXPECT_EQ(CSerializer::GetStringSizeW(fits.c_str()), 2 + 60002);

    // 'a' then 32767 two-byte characters = 65535 bytes exactly: all of it travels.
    std::wstring exact = L"a" + std::wstring(32767, L'\u00e9');
    // The leading one-byte 'a' makes the total odd; two-byte characters alone could never add up
    // to exactly 65535.
    EXPECT_EQ(CSerializer::GetStringSizeW(exact.c_str()), 2 + 65535);

    // 32768 two-byte characters = 65536 bytes: the last character is cut whole.
    std::wstring over(32768, L'\u00e9');
    const int size = CSerializer::GetStringSizeW(over.c_str());
    // One byte of the possible 65535 stays unused, since half a character would be an illegal
    // sequence for the reader.
    EXPECT_EQ(size, 2 + 65534);
    std::vector<char> buffer(static_cast<size_t>(size));
    char* w = buffer.data();
    // The writer has to cut at the same place as the size function; if it did not, the cursor
    // would not end at the buffer's end.
    CSerializer::SerializeStringW(w, over.c_str());
    EXPECT_EQ(w - buffer.data(), size);
    CReadCursor r(buffer.data(), buffer.size());
    wchar_t* back = nullptr;
    CSerializer::DeserializeStringW(r, back);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::wstring(back), std::wstring(32767, L'\u00e9'));
    delete[] back;

    // Three-byte characters: 21846 * 3 = 65538 bytes, cut to 21845 characters.
    std::wstring three(21846, L'\u20AC');
    // Here the cut lands exactly on the limit, as 21845 * 3 is 65535.
    EXPECT_EQ(CSerializer::GetStringSizeW(three.c_str()), 2 + 21845 * 3);
}

}  // namespace
