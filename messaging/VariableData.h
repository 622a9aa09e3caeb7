// Typed parameter lists ("variable data") and the three messages that carry
// them.
//
// A CVariableData is an ordered list of tagged values. Each parameter is a
// message buffer holding a tag byte followed by the value in its wire
// encoding. The list is built from a variadic argument list (tag, then the
// value argument(s)) and read back into variadic out-arguments.
//
// Wire form, the whole content of the three messages:
//   int32 number of parameters
//   per parameter: int32 byte count, then the bytes (tag + encoded value)
#pragma once

#include <vector>

#include "MessageBase.h"
#include "MessageBuffer.h"
#include "ObjectModel.h"
#include "Serializer.h"

class CVariableData {
public:
    // Value tags. Constructor arguments / GetData arguments per tag:
    //   BYTE          int (low byte)            unsigned char*
    //   BOOLEAN       int (non-zero is true)    bool*
    //   CHAR_A        int (low byte)            char*
    //   INT16         int (low 16 bits)         short*
    //   INT32         int                       int*
    //   FLOAT         double (made float)       float*
    //   DOUBLE        double                    double*
    //   STRING_A      const char*               char** (new[] array, caller frees)
    //   MEMORYBUFFER  const char*, int length   char** (new[] array or null), int*
    //   STRING_W      const wchar_t*            wchar_t** (new[] array, caller frees)
    //   CHAR_W        wchar_t (low 16 bits)     wchar_t*
    static const int DATA_TYPE_BYTE = 1;
    static const int DATA_TYPE_BOOLEAN = 2;
    static const int DATA_TYPE_CHAR_A = 3;
    static const int DATA_TYPE_INT16 = 4;
    static const int DATA_TYPE_INT32 = 5;
    static const int DATA_TYPE_FLOAT = 6;
    static const int DATA_TYPE_DOUBLE = 7;
    static const int DATA_TYPE_STRING_A = 8;
    static const int DATA_TYPE_MEMORYBUFFER = 9;
    static const int DATA_TYPE_STRING_W = 10;
    static const int DATA_TYPE_CHAR_W = 11;

    CVariableData();
    // Builds `count` parameters from the variadic list: for each, the tag
    // (int) and then its value argument(s). A tag outside 1..11 empties the
    // whole list and ends construction; a count of 0 or below gives an empty
    // list.
    CVariableData(int count, ...);
    CVariableData(const CVariableData& other);
    CVariableData& operator=(const CVariableData& other);
    virtual ~CVariableData();

    int GetNumberOfArguments() const { return static_cast<int>(m_Parameters.size()); }

    // Releases the parameters and makes `count` empty slots (none for 0 or below).
    void CreateParameterArray(int count);
    // Releases every parameter; the count is 0 afterwards.
    void ClearParameterArray();

    int GetSerializedSize() const;
    void Serialize(char*& cursor) const;
    // Reads the count and the parameters. Fails (false) when the count is
    // larger than the remaining bytes can hold or the content ends early; the
    // list then holds the parameters read completely. A parameter length of 0
    // or below gives an empty parameter; a negative count an empty list.
    bool Deserialize(CReadCursor& cursor);

    // Reads the first `count` parameters into the variadic out-arguments
    // (for each, the expected tag, then its out-argument(s)). Returns 1 on
    // success, 0 when the count is out of range, a tag is unknown, a stored
    // tag does not match the expected one (narrow and wide forms of one kind
    // match each other), or a value is cut short. Values decoded before a
    // failure stay written.
    int GetData(int count, ...) const;

private:
    // The bytes of parameter i (tag and value); null data for an empty slot.
    void GetParameterBytes(int index, const char*& data, unsigned int& size) const;
    static bool IsKnownTag(int tag) { return tag >= DATA_TYPE_BYTE && tag <= DATA_TYPE_CHAR_W; }
    static bool TagsMatch(int expected, int stored);
    void CopyFrom(const CVariableData& other);

    std::vector<CSmartPointer<MessageBufferIntf> > m_Parameters;
};

// One-way message carrying a CVariableData.
class CVariableDataAsyncMessage : public CAsyncMessageBase {
public:
    // A null `data` gives an empty list (what a receiver passes before Deserialize).
    CVariableDataAsyncMessage(int messageId, const CVariableData* data);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, const CVariableData* data);

    // The message's own copy of the list.
    CVariableData* GetVariableData() { return &m_Data; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    CVariableData m_Data;
};

// Blocking request carrying a CVariableData.
class CVariableDataRequestMessage : public CBlockingRequestMessageBase {
public:
    CVariableDataRequestMessage(int messageId, int responseId, const CVariableData* data);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int responseId, const CVariableData* data);

    CVariableData* GetVariableData() { return &m_Data; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    CVariableData m_Data;
};

// Response carrying a CVariableData.
class CVariableDataResponseMessage : public CBlockingResponseMessageBase {
public:
    CVariableDataResponseMessage(int messageId, uint32_t blockingId, const CVariableData* data);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId, const CVariableData* data);

    CVariableData* GetVariableData() { return &m_Data; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    CVariableData m_Data;
};
