// Fuzzes the decoder of variable data (the typed parameter lists) on its own
// and inside the three variable-data messages.
//
// Oracles: no crash or sanitizer report; what decodes re-encodes to bytes
// that decode again to the same bytes.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzBuffer.h"
#include "VariableData.h"

namespace {

// GetSerializedSize fixes the buffer before Serialize writes, and Serialize moves cursor forward
// through its reference. The trap below therefore fires when the two disagree on the byte count.
std::vector<char> Encode(const CVariableData& data) {
    std::vector<char> bytes(static_cast<size_t>(data.GetSerializedSize()));
    char* cursor = bytes.data();
    data.Serialize(cursor);
    if (cursor != bytes.data() + bytes.size()) __builtin_trap();
    return bytes;
}

// Reads the first parameter with every decoder.
void ReadFirstParameterEveryWay(const CVariableData& data) {
    unsigned char byteValue;
    bool boolValue;
    char charValue;
    short shortValue;
    int intValue;
    float floatValue;
    double doubleValue;
    wchar_t wideChar;
    // The results of these fixed-size reads are dropped, because asking for a type other than the
    // stored one is a normal case here and only has to end without a crash.
    data.GetData(1, CVariableData::DATA_TYPE_BYTE, &byteValue);
    data.GetData(1, CVariableData::DATA_TYPE_BOOLEAN, &boolValue);
    data.GetData(1, CVariableData::DATA_TYPE_CHAR_A, &charValue);
    data.GetData(1, CVariableData::DATA_TYPE_INT16, &shortValue);
    data.GetData(1, CVariableData::DATA_TYPE_INT32, &intValue);
    data.GetData(1, CVariableData::DATA_TYPE_FLOAT, &floatValue);
    data.GetData(1, CVariableData::DATA_TYPE_DOUBLE, &doubleValue);
    data.GetData(1, CVariableData::DATA_TYPE_CHAR_W, &wideChar);
    // The text and buffer reads hand over a new[] array on success, which the caller must free
    // with delete[]. After a failed read nothing is freed.
    char* narrow = nullptr;
    if (data.GetData(1, CVariableData::DATA_TYPE_STRING_A, &narrow)) delete[] narrow;
    wchar_t* wide = nullptr;
    if (data.GetData(1, CVariableData::DATA_TYPE_STRING_W, &wide)) delete[] wide;
    char* buffer = nullptr;
    int length = 0;
    if (data.GetData(1, CVariableData::DATA_TYPE_MEMORYBUFFER, &buffer, &length)) delete[] buffer;
    data.GetData(1, 0, &intValue);
    // Parameters count from 1, so this index is one past the last. With an empty list, index 1 in
    // the reads above is past the end as well.
    data.GetData(data.GetNumberOfArguments() + 1, CVariableData::DATA_TYPE_INT32, &intValue);
}

using fuzzenv::Buffer;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A C program starts in the "C" locale; a UTF-8 one lets locale-dependent wide and narrow
    // conversions handle more than ASCII.
    setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the path and the rest is content: byte 6 gives 6 % 4 = 2, the request
    // message.
    const uint8_t mode = data[0] % 4;
    const char* content = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    if (mode == 0) {
        // The target starts with one parameter, so decoding also has to cope with an object that
        // is already filled; again below starts empty.
        CVariableData decoded(1, CVariableData::DATA_TYPE_INT32, 5);
        CReadCursor cursor(content, length);
        if (decoded.Deserialize(cursor)) {
            ReadFirstParameterEveryWay(decoded);
            const std::vector<char> once = Encode(decoded);
            CVariableData again;
            CReadCursor second(once.data(), once.size());
            // The two encodings are compared with each other, not with the input, so accepted
            // input need not be in the exact form Serialize writes.
            if (!again.Deserialize(second) || Encode(again) != once) __builtin_trap();
            CVariableData copy(again);
            if (Encode(copy) != once) __builtin_trap();
        }
        return 0;
    }

    // The same content behind the header of one of the three messages.
    std::vector<char> wire;
    // The id is big-endian: 1 * 256 + 7 = 263, the id given to the constructors below.
    const char header[] = {0, 0, 1, 7, static_cast<char>(mode)};  // id 263, type 1..3
    wire.insert(wire.end(), header, header + sizeof header);
    if (mode != 1) wire.insert(wire.end(), {0, 0, 0, 9});  // blocking id
    wire.insert(wire.end(), content, content + length);
    CSmartPointer<MessageIntf> message;
    // Taken before Deserialize and read after it, so the message must decode into this same
    // object. It is not deleted here.
    CVariableData* held = nullptr;
    if (mode == 1) {
        CVariableDataAsyncMessage* m = new CVariableDataAsyncMessage(263, nullptr);
        held = m->GetVariableData();
        message = m;
    } else if (mode == 2) {
        CVariableDataRequestMessage* m = new CVariableDataRequestMessage(263, 264, nullptr);
        held = m->GetVariableData();
        message = m;
    } else {
        CVariableDataResponseMessage* m = new CVariableDataResponseMessage(263, 0, nullptr);
        held = m->GetVariableData();
        message = m;
    }
    if (message->Deserialize(Buffer(wire))) {
        ReadFirstParameterEveryWay(*held);
        CSmartPointer<MessageBufferIntf> encoded;
        message->Serialize(&encoded);
        // The message decodes its own output over its current contents; only acceptance is
        // checked, not equal bytes.
        if (!message->Deserialize(encoded)) __builtin_trap();
    }
    return 0;
}
