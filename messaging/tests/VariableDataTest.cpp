// The tagged parameter list (CVariableData): golden bytes, every tag's round
// trip, copies that own their bytes, the array operations, decoding that
// reports and keeps what was read, and the messages that carry a list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VariableData.h"

namespace {

using Bytes = std::vector<unsigned char>;

// GetSerializedSize fixes the buffer length before Serialize runs, and Serialize takes the cursor
// by reference and leaves it just past its last byte. The distance the cursor moved must therefore
// equal the announced size. The check is an EXPECT, so the bytes still come back for the caller's
// own comparison.
Bytes Serialized(const CVariableData& data) {
    std::vector<char> buffer(static_cast<size_t>(data.GetSerializedSize()));
    char* cursor = buffer.data();
    data.Serialize(cursor);
    EXPECT_EQ(cursor - buffer.data(), data.GetSerializedSize()) << "size pass and write pass disagree";
    return Bytes(buffer.begin(), buffer.end());
}

// The cursor carries the byte count as well as the pointer, which gives Deserialize an end to stop
// at when the input is cut short. The result says only whether decoding succeeded; bytes left over
// after the list are not looked at here.
bool Parse(const Bytes& bytes, CVariableData& data) {
    CReadCursor cursor(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return data.Deserialize(cursor);
}

// Joins byte runs in order, so an expected image can be put together from a shared prefix, literal
// bytes and the output of Serialized.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A list starts with its parameter count as four bytes, highest first; this is that prefix for a
// list of one.
const Bytes kCountOne = {0, 0, 0, 1};

// ---------------------------------------------------------------------------
// Golden bytes of every tag and of the documented examples.

struct GoldenCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    // A function rather than a finished list, so the variadic constructor runs inside the test
    // body and not while the cases are being registered.
    std::function<CVariableData()> make;
    // The whole image including the count, so a stray or missing byte anywhere in the list fails
    // the case.
    Bytes expected;
};
// GoogleTest finds this by argument lookup and prints the case name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class VariableDataGolden : public ::testing::TestWithParam<GoldenCase> {};

// The comparison covers the write direction only. A layout change made equally in Serialize and
// Deserialize would still pass the round trip test below, but it fails here.
TEST_P(VariableDataGolden, SerialisesExactly) {
    const GoldenCase& c = GetParam();
    EXPECT_EQ(Serialized(c.make()), c.expected);
}

// After the count, each parameter is a four-byte length, a tag byte and the value; the length
// includes the tag. In the first case 7 takes 1 + 4 = 5 bytes, and L"ab" takes 1 + 2 + 2 = 5: tag,
// two-byte text length, two UTF-8 bytes. Oversized arguments are cut to the low bits (0x1FF
// becomes 0xFF, 0x1F600 becomes 0xF600), while a boolean 5 is stored as 1. An unknown tag drops
// the entire list, even the values given before it.
INSTANTIATE_TEST_SUITE_P(
    Tags, VariableDataGolden,
    ::testing::Values(
        GoldenCase{"Int32AndWideString",
                   [] { return CVariableData(2, CVariableData::DATA_TYPE_INT32, 7, CVariableData::DATA_TYPE_STRING_W, L"ab"); },
                   {0, 0, 0, 2, 0, 0, 0, 5, 5, 0, 0, 0, 7, 0, 0, 0, 5, 0x0A, 0, 2, 0x61, 0x62}},
        GoldenCase{"NullMemoryBuffer",
                   [] { return CVariableData(1, CVariableData::DATA_TYPE_MEMORYBUFFER, static_cast<const char*>(nullptr), 0); },
                   Concat({kCountOne, {0, 0, 0, 5, 9, 0, 0, 0, 0}})},
        GoldenCase{"MemoryBuffer",
                   [] { return CVariableData(1, CVariableData::DATA_TYPE_MEMORYBUFFER, "xyz", 3); },
                   Concat({kCountOne, {0, 0, 0, 8, 9, 0, 0, 0, 3, 'x', 'y', 'z'}})},
        GoldenCase{"Byte", [] { return CVariableData(1, CVariableData::DATA_TYPE_BYTE, 0x1FF); },
                   Concat({kCountOne, {0, 0, 0, 2, 1, 0xFF}})},
        GoldenCase{"Boolean", [] { return CVariableData(1, CVariableData::DATA_TYPE_BOOLEAN, 5); },
                   Concat({kCountOne, {0, 0, 0, 2, 2, 1}})},
        GoldenCase{"CharA", [] { return CVariableData(1, CVariableData::DATA_TYPE_CHAR_A, 0x1E9); },
                   Concat({kCountOne, {0, 0, 0, 3, 3, 0, 0xE9}})},
        GoldenCase{"Int16", [] { return CVariableData(1, CVariableData::DATA_TYPE_INT16, 0x12345); },
                   Concat({kCountOne, {0, 0, 0, 3, 4, 0x23, 0x45}})},
        GoldenCase{"Int32Negative", [] { return CVariableData(1, CVariableData::DATA_TYPE_INT32, -2); },
                   Concat({kCountOne, {0, 0, 0, 5, 5, 0xFF, 0xFF, 0xFF, 0xFE}})},
        GoldenCase{"Float", [] { return CVariableData(1, CVariableData::DATA_TYPE_FLOAT, 1.0); },
                   Concat({kCountOne, {0, 0, 0, 5, 6, 0x3F, 0x80, 0, 0}})},
        GoldenCase{"Double", [] { return CVariableData(1, CVariableData::DATA_TYPE_DOUBLE, 1.0); },
                   Concat({kCountOne, {0, 0, 0, 9, 7, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}})},
        GoldenCase{"StringA", [] { return CVariableData(1, CVariableData::DATA_TYPE_STRING_A, "abc"); },
                   Concat({kCountOne, {0, 0, 0, 6, 8, 0, 3, 'a', 'b', 'c'}})},
        GoldenCase{"StringWNonAscii", [] { return CVariableData(1, CVariableData::DATA_TYPE_STRING_W, L"\u00e9"); },
                   Concat({kCountOne, {0, 0, 0, 5, 10, 0, 2, 0xC3, 0xA9}})},
        GoldenCase{"CharW", [] { return CVariableData(1, CVariableData::DATA_TYPE_CHAR_W, static_cast<wchar_t>(0x1F600)); },
                   Concat({kCountOne, {0, 0, 0, 3, 11, 0xF6, 0x00}})},
        GoldenCase{"UnknownTagEmptiesList",
                   [] { return CVariableData(3, CVariableData::DATA_TYPE_INT32, 1, 12, 5, CVariableData::DATA_TYPE_INT32, 2); },
                   {0, 0, 0, 0}},
        GoldenCase{"UnknownTagFirst", [] { return CVariableData(1, 12, 5); }, {0, 0, 0, 0}},
        GoldenCase{"NegativeCount", [] { return CVariableData(-1); }, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(VariableData, EveryTagRoundTripsThroughTheWire) {
    // Holds raw bytes with no terminator, so the length has to travel with them and the later
    // comparison uses memcmp.
    const char bufferBytes[] = {1, 2, 3};
    // The count is of parameters, not arguments: the memory buffer takes a pointer and a length
    // after its tag but counts once. 200 would turn negative in a signed byte, -70000 does not fit
    // 16 bits, and 2.5 and -0.125 are exact in binary, so they can be compared with plain
    // equality.
    CVariableData sent(11, CVariableData::DATA_TYPE_BYTE, 200, CVariableData::DATA_TYPE_BOOLEAN, 1,
                       CVariableData::DATA_TYPE_CHAR_A, 'q', CVariableData::DATA_TYPE_INT16, -3,
                       CVariableData::DATA_TYPE_INT32, -70000, CVariableData::DATA_TYPE_FLOAT, 2.5,
                       CVariableData::DATA_TYPE_DOUBLE, -0.125, CVariableData::DATA_TYPE_STRING_A, "narrow",
                       CVariableData::DATA_TYPE_MEMORYBUFFER, bufferBytes, 3, CVariableData::DATA_TYPE_STRING_W,
                       L"wide \u00e9", CVariableData::DATA_TYPE_CHAR_W, static_cast<wchar_t>(L'\u00fc'));
    // Checked before sending, because a tag the constructor does not know would leave an empty
    // list that still round trips.
    ASSERT_EQ(sent.GetNumberOfArguments(), 11);
    CVariableData received;
    ASSERT_TRUE(Parse(Serialized(sent), received));
    ASSERT_EQ(received.GetNumberOfArguments(), 11);

    // Each output starts at a value other than the one expected, so an output that GetData skipped
    // shows up as a failure.
    unsigned char byteValue = 0;
    bool boolValue = false;
    char charValue = 0;
    short shortValue = 0;
    int intValue = 0;
    float floatValue = 0;
    double doubleValue = 0;
    char* narrow = nullptr;
    char* buffer = nullptr;
    int bufferLength = -1;
    wchar_t* wide = nullptr;
    wchar_t wideChar = 0;
    // The tags must come in the order they were stored. The memory buffer takes two outputs, the
    // pointer and then its length.
    ASSERT_EQ(received.GetData(11, CVariableData::DATA_TYPE_BYTE, &byteValue, CVariableData::DATA_TYPE_BOOLEAN,
                               &boolValue, CVariableData::DATA_TYPE_CHAR_A, &charValue,
                               CVariableData::DATA_TYPE_INT16, &shortValue, CVariableData::DATA_TYPE_INT32,
                               &intValue, CVariableData::DATA_TYPE_FLOAT, &floatValue,
                               CVariableData::DATA_TYPE_DOUBLE, &doubleValue, CVariableData::DATA_TYPE_STRING_A,
                               &narrow, CVariableData::DATA_TYPE_MEMORYBUFFER, &buffer, &bufferLength,
                               CVariableData::DATA_TYPE_STRING_W, &wide, CVariableData::DATA_TYPE_CHAR_W, &wideChar),
              1);
    EXPECT_EQ(byteValue, 200);
    EXPECT_TRUE(boolValue);
    EXPECT_EQ(charValue, 'q');
    EXPECT_EQ(shortValue, -3);
    EXPECT_EQ(intValue, -70000);
    EXPECT_EQ(floatValue, 2.5f);
    EXPECT_EQ(doubleValue, -0.125);
    // Texts and buffers come back as arrays that the caller frees. The null checks are ASSERTs so
    // that the content comparisons after them have something to read.
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "narrow");
    ASSERT_EQ(bufferLength, 3);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(memcmp(buffer, bufferBytes, 3), 0);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"wide \u00e9");
    EXPECT_EQ(wideChar, L'\u00fc');
    // Array delete is required, as these pointers refer to arrays; the numeric outputs above need
    // no release.
    delete[] narrow;
    delete[] buffer;
    delete[] wide;
}

// A null buffer is written with a length field of 0, and the reader must turn that back into a
// null pointer, not into a zero-length allocation.
TEST(VariableData, NullMemoryBufferReadsBackAsNullWithLengthZero) {
    CVariableData sent(1, CVariableData::DATA_TYPE_MEMORYBUFFER, static_cast<const char*>(nullptr), 0);
    CVariableData received;
    ASSERT_TRUE(Parse(Serialized(sent), received));
    // A non-null start value that is never dereferenced: the null seen afterwards can only have
    // been written by GetData. The -1 does the same for the length.
    char* data = reinterpret_cast<char*>(1);
    int length = -1;
    ASSERT_EQ(received.GetData(1, CVariableData::DATA_TYPE_MEMORYBUFFER, &data, &length), 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
}

TEST(VariableData, CopiesOwnTheirBytes) {
    // Created with new so that it can be destroyed while both copies are still alive.
    CVariableData* original = new CVariableData(1, CVariableData::DATA_TYPE_STRING_W, L"copy me");
    CVariableData copy(*original);
    CVariableData assigned;
    assigned = *original;
    // Taken before the delete, since the original cannot be read afterwards. If the copy
    // constructor or the assignment shared its bytes, the comparisons below would read freed
    // memory.
    const Bytes expected = Serialized(*original);
    delete original;
    EXPECT_EQ(Serialized(copy), expected);
    EXPECT_EQ(Serialized(assigned), expected);
    // An alias of the same object, so the next line assigns the list to itself. An operator that
    // released its old parameters before copying would lose the contents here.
    const auto& same = assigned;
    assigned = same;  // self-assignment keeps the list
    EXPECT_EQ(Serialized(assigned), expected);
}

TEST(VariableData, ParameterArrayOperations) {
    CVariableData data(2, CVariableData::DATA_TYPE_INT32, 1, CVariableData::DATA_TYPE_INT32, 2);
    // Replaces the two integers with three empty slots instead of adding to them: the image below
    // has no trace of 1 or 2, just the count and three zero lengths, 4 + 3 * 4 = 16 bytes.
    data.CreateParameterArray(3);
    EXPECT_EQ(data.GetNumberOfArguments(), 3);
    // Empty slots travel as zero-length parameters and never satisfy GetData.
    EXPECT_EQ(Serialized(data), Bytes({0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // 9 is a marker: a failed GetData must leave the output as it was.
    int value = 9;
    EXPECT_EQ(data.GetData(1, CVariableData::DATA_TYPE_INT32, &value), 0);
    EXPECT_EQ(value, 9);
    // A negative size is treated as zero, not rejected with the old array kept, so the count falls
    // from 3 to 0.
    data.CreateParameterArray(-2);
    EXPECT_EQ(data.GetNumberOfArguments(), 0);
    // Makes the array non-empty again, so that ClearParameterArray has something to remove.
    data.CreateParameterArray(2);
    data.ClearParameterArray();
    EXPECT_EQ(data.GetNumberOfArguments(), 0);
}

// ---------------------------------------------------------------------------
// GetData rules.

struct GetDataCase {
    const char* name;
    // Returns void because the ASSERT macros leave the enclosing function with a plain return.
    // They leave only this function, which is enough here as the test body does nothing after
    // calling it.
    std::function<void()> check;
};
void PrintTo(const GetDataCase& c, std::ostream* os) { *os << c.name; }

class VariableDataGetData : public ::testing::TestWithParam<GetDataCase> {};

TEST_P(VariableDataGetData, FollowsTheRule) {
    GetParam().check();
}

// GetData answers 1 when all the requested parameters matched and 0 otherwise. The cases cover
// where it converts (between the two text forms and from wide to narrow character), where it
// refuses, and what the outputs hold after a refusal.
INSTANTIATE_TEST_SUITE_P(
    Rules, VariableDataGetData,
    ::testing::Values(
        GetDataCase{"NarrowFromWideUsesLocale",
                    [] {
                        // The stored tag is the wide one and the narrow one is asked for, so the
                        // text is converted on reading. The result depends on the process locale:
                        // a locale without UTF-8 would not produce the two bytes expected for the
                        // third letter.
                        CVariableData data(1, CVariableData::DATA_TYPE_STRING_W, L"na\u00efve");
                        char* text = nullptr;
                        ASSERT_EQ(data.GetData(1, CVariableData::DATA_TYPE_STRING_A, &text), 1);
                        ASSERT_NE(text, nullptr);
                        // The hex escape ends at AF because v is not a hexadecimal digit, so the
                        // literal holds the two UTF-8 bytes C3 AF followed by "ve".
                        EXPECT_STREQ(text, "na\xC3\xAFve");  // the C.UTF-8 locale of the tests
                        delete[] text;
                    }},
        GetDataCase{"WideFromNarrow",
                    [] {
                        // The opposite direction. Plain ASCII text keeps this case from depending
                        // on how the locale encodes other letters.
                        CVariableData data(1, CVariableData::DATA_TYPE_STRING_A, "abc");
                        wchar_t* text = nullptr;
                        ASSERT_EQ(data.GetData(1, CVariableData::DATA_TYPE_STRING_W, &text), 1);
                        EXPECT_STREQ(text, L"abc");
                        delete[] text;
                    }},
        GetDataCase{"WideCharAskedNarrowKeepsLowByte",
                    [] {
                        // Narrowing a character is a cut, not a locale conversion as it is for
                        // text: 0x1E9 loses its upper bits and leaves 0xE9.
                        CVariableData data(1, CVariableData::DATA_TYPE_CHAR_W, static_cast<wchar_t>(0x1E9));
                        char c = 0;
                        ASSERT_EQ(data.GetData(1, CVariableData::DATA_TYPE_CHAR_A, &c), 1);
                        // Where char is signed, 0xE9 would compare as a negative number, hence the
                        // cast.
                        EXPECT_EQ(static_cast<unsigned char>(c), 0xE9);
                    }},
        GetDataCase{"Int32WhereFloatIsStoredFails",
                    [] {
                        // Numbers are not converted between tags. 1.5 is not rounded to an
                        // integer; the call fails and the 42 stays in place.
                        CVariableData data(1, CVariableData::DATA_TYPE_FLOAT, 1.5);
                        int value = 42;
                        EXPECT_EQ(data.GetData(1, CVariableData::DATA_TYPE_INT32, &value), 0);
                        EXPECT_EQ(value, 42);
                    }},
        GetDataCase{"FirstTwoOfThree",
                    [] {
                        // Asking for fewer parameters than the list holds is allowed and reads
                        // from the front.
                        CVariableData data(3, CVariableData::DATA_TYPE_INT32, 1, CVariableData::DATA_TYPE_INT32, 2,
                                           CVariableData::DATA_TYPE_INT32, 3);
                        int a = 0, b = 0;
                        EXPECT_EQ(data.GetData(2, CVariableData::DATA_TYPE_INT32, &a, CVariableData::DATA_TYPE_INT32, &b), 1);
                        EXPECT_EQ(a, 1);
                        EXPECT_EQ(b, 2);
                    }},
        GetDataCase{"CountOutOfRange",
                    [] {
                        // Both ends of the range are refused: 0, and one more than the list holds.
                        CVariableData data(1, CVariableData::DATA_TYPE_INT32, 1);
                        int a = 0;
                        EXPECT_EQ(data.GetData(0, CVariableData::DATA_TYPE_INT32, &a), 0);
                        // The first tag would match, yet a stays 0 and does not become the stored
                        // 1, so the count is refused before anything is written.
                        EXPECT_EQ(data.GetData(2, CVariableData::DATA_TYPE_INT32, &a, CVariableData::DATA_TYPE_INT32, &a), 0);
                        EXPECT_EQ(a, 0);
                    }},
        GetDataCase{"UnknownExpectedTag",
                    [] {
                        // The known tags run from 1 to 11, so 0 and 12 lie just outside on either
                        // side.
                        CVariableData data(1, CVariableData::DATA_TYPE_INT32, 1);
                        int a = 0;
                        EXPECT_EQ(data.GetData(1, 0, &a), 0);
                        EXPECT_EQ(data.GetData(1, 12, &a), 0);
                    }},
        GetDataCase{"ValuesBeforeAFailureStayWritten",
                    [] {
                        // Parameters are handled one after the other. The first gives 5, then the
                        // stored double meets a request for an int32 and the call fails, with no
                        // undo of the first output. A caller must not use the outputs after a 0
                        // without keeping this in mind.
                        CVariableData data(2, CVariableData::DATA_TYPE_INT32, 5, CVariableData::DATA_TYPE_DOUBLE, 2.0);
                        int a = 0, b = 0;
                        EXPECT_EQ(data.GetData(2, CVariableData::DATA_TYPE_INT32, &a, CVariableData::DATA_TYPE_INT32, &b), 0);
                        EXPECT_EQ(a, 5);
                        EXPECT_EQ(b, 0);
                    }},
        GetDataCase{"ValueCutShortFails",
                    [] {
                        // A received int32 parameter that holds only two value bytes.
                        const Bytes wire = {0, 0, 0, 1, 0, 0, 0, 3, 5, 0x12, 0x34};
                        // The length 3 covers the tag and two bytes and agrees with the input, so
                        // Parse accepts it. That an int32 needs four value bytes is found only
                        // when GetData reads the parameter.
                        CVariableData data;
                        ASSERT_TRUE(Parse(wire, data));
                        int a = 7;
                        EXPECT_EQ(data.GetData(1, CVariableData::DATA_TYPE_INT32, &a), 0);
                        EXPECT_EQ(a, 7);
                    }},
        GetDataCase{"EmptyParameterMatchesNothing",
                    [] {
                        const Bytes wire = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};  // length -1
                        // A negative length is decoded as an empty parameter, not as an error:
                        // Parse succeeds and the slot still counts as one.
                        CVariableData data;
                        ASSERT_TRUE(Parse(wire, data));
                        ASSERT_EQ(data.GetNumberOfArguments(), 1);
                        unsigned char b = 3;
                        EXPECT_EQ(data.GetData(1, CVariableData::DATA_TYPE_BYTE, &b), 0);
                        EXPECT_EQ(b, 3);
                    }}),
    [](const ::testing::TestParamInfo<GetDataCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Decoding outside input.

struct DecodeCase {
    const char* name;
    Bytes wire;
    // The result expected from Deserialize.
    bool ok;
    // Counts the parameters read completely before decoding stopped, so it can be above zero even
    // when ok is false.
    int parametersAfter;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class VariableDataDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(VariableDataDecode, ReportsAndKeepsWhatWasRead) {
    const DecodeCase& c = GetParam();
    // The list starts with one parameter so that leftovers show: a case expecting 0 afterwards
    // proves that even a failed decode discards the old content.
    CVariableData data(1, CVariableData::DATA_TYPE_INT32, 99);
    EXPECT_EQ(Parse(c.wire, data), c.ok);
    EXPECT_EQ(data.GetNumberOfArguments(), c.parametersAfter);
}

// 0xFFFFFFFB is -5 and gives a valid empty list. With a count of 0x7FFFFFFF, the four bytes that
// follow could pass for one empty parameter, but nothing is kept. SecondParameterMissing keeps its
// first parameter (length 2, tag 1, value 7) and fails on a length field of three bytes.
// ParameterLengthPastTheEnd announces 9 bytes with 4 left, and the huge length checks that the
// bounds test survives values near the top of the int range.
INSTANTIATE_TEST_SUITE_P(
    Wire, VariableDataDecode,
    ::testing::Values(
        DecodeCase{"Empty", {}, false, 0},
        DecodeCase{"CountCutShort", {0, 0, 0}, false, 0},
        DecodeCase{"NegativeCountIsEmpty", {0xFF, 0xFF, 0xFF, 0xFB}, true, 0},
        DecodeCase{"ZeroCount", {0, 0, 0, 0}, true, 0},
        DecodeCase{"CountLargerThanTheBytes", {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, false, 0},
        DecodeCase{"SecondParameterMissing", {0, 0, 0, 2, 0, 0, 0, 2, 1, 7, 0, 0, 0}, false, 1},
        DecodeCase{"ParameterLengthPastTheEnd", {0, 0, 0, 1, 0, 0, 0, 9, 5, 0, 0, 0}, false, 0},
        DecodeCase{"ParameterLengthHuge", {0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF, 5}, false, 0},
        DecodeCase{"TwoParameters", {0, 0, 0, 2, 0, 0, 0, 2, 1, 7, 0, 0, 0, 0}, true, 2}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The three messages.

Bytes BufferBytes(const CSmartPointer<MessageBufferIntf>& buffer) {
    // GetInternalBuffer reports a pointer and a size. The bytes are copied into a vector, so the
    // result stays usable after the message buffer has gone.
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    return Bytes(data, data + size);
}

// Copies the bytes into a new array and passes that to CMessageBuffer::Create, so the buffer does
// not point into the caller's temporary vector. Empty input becomes a null pointer with size 0.
CSmartPointer<MessageBufferIntf> MakeBuffer(const Bytes& bytes) {
    char* data = bytes.empty() ? nullptr : new char[bytes.size()];
    if (data) memcpy(data, bytes.data(), bytes.size());
    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, static_cast<unsigned int>(bytes.size()), data);
    return buffer;
}

// Checks the bytes first and then decodes that same buffer, so both directions are held to one
// image.
TEST(VariableDataMessages, AsyncMessageCarriesTheList) {
    CVariableData data(2, CVariableData::DATA_TYPE_INT32, 7, CVariableData::DATA_TYPE_STRING_W, L"ab");
    CSmartPointer<MessageIntf> message;
    CVariableDataAsyncMessage::Create(&message, 300, &data);
    CSmartPointer<MessageBufferIntf> buffer;
    message->Serialize(&buffer);
    // 300 is 0x012C, written as four bytes with the highest first, then a byte 1. The list follows
    // in exactly the form that Serialized gives, with no extra length in front.
    const Bytes expected = Concat({{0, 0, 1, 0x2C, 1}, Serialized(data)});
    EXPECT_EQ(BufferBytes(buffer), expected);

    // Built with the same id and no data. The next line needs GetVariableData to return an empty
    // list in that case, since it dereferences the pointer at once.
    CVariableDataAsyncMessage received(300, nullptr);
    EXPECT_EQ(received.GetVariableData()->GetNumberOfArguments(), 0);
    ASSERT_TRUE(received.Deserialize(buffer));
    int value = 0;
    wchar_t* text = nullptr;
    ASSERT_EQ(received.GetVariableData()->GetData(2, CVariableData::DATA_TYPE_INT32, &value,
                                                  CVariableData::DATA_TYPE_STRING_W, &text),
              1);
    EXPECT_EQ(value, 7);
    EXPECT_STREQ(text, L"ab");
    delete[] text;
}

TEST(VariableDataMessages, NullDataSendsAnEmptyList) {
    CSmartPointer<MessageIntf> message;
    CVariableDataAsyncMessage::Create(&message, 9, nullptr);
    CSmartPointer<MessageBufferIntf> buffer;
    message->Serialize(&buffer);
    // Null data still sends a count: five header bytes and four zero bytes, so a receiver can
    // decode the list as usual.
    EXPECT_EQ(BufferBytes(buffer), Bytes({0, 0, 0, 9, 1, 0, 0, 0, 0}));
}

TEST(VariableDataMessages, RequestAndResponseRoundTrip) {
    CVariableData data(1, CVariableData::DATA_TYPE_DOUBLE, 3.5);
    CSmartPointer<MessageIntf> request;
    // The request takes two numbers; the second, 41, is the id that the response below is created
    // with.
    CVariableDataRequestMessage::Create(&request, 40, 41, &data);
    CSmartPointer<MessageBufferIntf> requestBuffer;
    request->Serialize(&requestBuffer);
    CVariableDataRequestMessage receivedRequest(40, 41, nullptr);
    ASSERT_TRUE(receivedRequest.Deserialize(requestBuffer));
    double value = 0;
    ASSERT_EQ(receivedRequest.GetVariableData()->GetData(1, CVariableData::DATA_TYPE_DOUBLE, &value), 1);
    EXPECT_EQ(value, 3.5);

    CSmartPointer<MessageIntf> response;
    CVariableDataResponseMessage::Create(&response, 41, 0x01020304, &data);
    CSmartPointer<MessageBufferIntf> responseBuffer;
    response->Serialize(&responseBuffer);
    const Bytes bytes = BufferBytes(responseBuffer);
    // Guards the iterator range on the next line, which would run past the end of a shorter
    // vector.
    ASSERT_GE(bytes.size(), 9u);
    // Four bytes of id, a byte 3 where the async message has 1, then the blocking id with its
    // highest byte first. The distinct digits 1 to 4 would expose a wrong byte order.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), Bytes({0, 0, 0, 41, 3, 1, 2, 3, 4}));
    // Starts with blocking id 0, so the value checked below must have come from the buffer.
    CVariableDataResponseMessage receivedResponse(41, 0, nullptr);
    ASSERT_TRUE(receivedResponse.Deserialize(responseBuffer));
    EXPECT_EQ(receivedResponse.GetBlockingID(), 0x01020304u);
    // Reset because the request left 3.5 here, which would hide a GetData that wrote nothing.
    value = 0;
    ASSERT_EQ(receivedResponse.GetVariableData()->GetData(1, CVariableData::DATA_TYPE_DOUBLE, &value), 1);
    EXPECT_EQ(value, 3.5);
}

TEST(VariableDataMessages, UndecodableContentFailsTheMessage) {
    // Header of message 300, then a count of 3 with one parameter.
    CSmartPointer<MessageBufferIntf> buffer = MakeBuffer({0, 0, 1, 0x2C, 1, 0, 0, 0, 3, 0, 0, 0, 0});
    CVariableDataAsyncMessage received(300, nullptr);
    EXPECT_FALSE(received.Deserialize(buffer));
}

}  // namespace
