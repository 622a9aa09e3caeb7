// Message classes of the board SDK protocol.
//
// Each class sits on one of the three message bases and adds only its
// content: the members (in wire order), the content size, how the content is
// written and read, a static factory and accessors. The message id is a
// constructor and factory argument; one class serves many ids. A receiver
// builds an object of the expected class with the expected id and
// placeholder values and lets it decode the received buffer.
//
// Factories: the first argument is the output handle, then the message id,
// then (requests) the expected response id or (responses) the blocking id,
// then the content. Text classes have CreateW and CreateA.
//
// Decoding never reads past the buffer and checks every count against the
// bytes that remain before allocating. When DeserializeContent fails, the
// object is left in a defined state: texts null, lists holding the items read
// completely, scalars as they were before the decode.
#pragma once

#include <cstdint>
#include <list>
#include <tuple>
#include <vector>

#include "MessageBase.h"
#include "VXSDKTypes.h"

// A message's text: its own wide copy (null when none) and a narrow copy in
// the process locale made on first request.
class CVXSDKMessageText {
public:
    CVXSDKMessageText() : m_pWide(nullptr), m_pNarrow(nullptr) {}
    ~CVXSDKMessageText() { Clear(); }
    CVXSDKMessageText(const CVXSDKMessageText&) = delete;
    CVXSDKMessageText& operator=(const CVXSDKMessageText&) = delete;

    void SetW(const wchar_t* text);
    // Converts from the process locale first; a failed conversion holds none.
    void SetA(const char* text);
    // Takes over a new[] array.
    void Adopt(wchar_t* text);
    void Clear();

    const wchar_t* GetW() const { return m_pWide; }
    const char* GetA();

private:
    wchar_t* m_pWide;
    char* m_pNarrow;
};

// The three content operations every message class overrides.
#define VXSDK_MESSAGE_CONTENT                              \
    unsigned int GetContentSize() const override;          \
    void SerializeContent(char*& cursor) const override;   \
    bool DeserializeContent(CReadCursor& cursor) override

// ---------------------------------------------------------------------------
// Content shapes that travel on more than one of the three bases. Each is a
// template over the base and the ids that base is made with after the
// message id: none (one-way), the expected response id (int, requests) or
// the blocking id (uint32_t, responses). The classes named in the sections
// below are their instances; the members are defined (and the instances
// made) in the source file.

template <class Base, class... Ids>
class TVXSDKEmptyMessage : public Base {
public:
    explicit TVXSDKEmptyMessage(int messageId, Ids... ids) : Base(messageId, ids...) {}
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids);

    VXSDK_MESSAGE_CONTENT;
};

template <class Base, class... Ids>
class TVXSDKStringMessage : public Base {
public:
    TVXSDKStringMessage(int messageId, Ids... ids, const wchar_t* text) : Base(messageId, ids...) {
        m_Text.SetW(text);
    }
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids, const wchar_t* text);
    static void CreateA(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids, const char* text);
    // The held text; null when none is held (a received empty text is none).
    const wchar_t* GetStringW() const { return m_Text.GetW(); }
    // The narrow copy, made on the first call and kept.
    const char* GetStringA() { return m_Text.GetA(); }

    VXSDK_MESSAGE_CONTENT;

private:
    CVXSDKMessageText m_Text;
};

// N int32 values with no count on the wire. A one-way message or a request
// decodes exactly as many values as it holds (the receiver builds it with N
// placeholder values). A response takes N from the content (remaining bytes
// / 4; a partial value fails), so a reply that carries another count than the
// request expected is seen as such: GetVariableIntData then leaves the
// caller's variables untouched.
template <class Base, class... Ids>
class TVXSDKVariableIntMessage : public Base {
public:
    TVXSDKVariableIntMessage(int messageId, Ids... ids, const std::vector<int>& values)
        : Base(messageId, ids...), m_Values(values) {}
    // N further int arguments.
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids, int count, ...);
    int GetCount() const { return static_cast<int>(m_Values.size()); }
    // Copies the values into the N pointers only when N equals the number
    // held and is positive.
    void GetVariableIntData(int count, ...) const;
    // Every value decoded, in wire order.
    const std::vector<int>& GetValues() const { return m_Values; }

    VXSDK_MESSAGE_CONTENT;

private:
    std::vector<int> m_Values;
};

// The board-settings list (see CVXSDKBoardSettingsContent).
template <class Base, class... Ids>
class TVXSDKBoardSettingsMessage : public Base {
public:
    // Copies the list; null holds an empty list.
    TVXSDKBoardSettingsMessage(int messageId, Ids... ids, const std::list<tagVXSDK_BOARD_SETTINGS>* list)
        : Base(messageId, ids...) {
        if (list) m_List = *list;
    }
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids,
                       const std::list<tagVXSDK_BOARD_SETTINGS>* list);
    std::list<tagVXSDK_BOARD_SETTINGS> GetData() const { return m_List; }

    VXSDK_MESSAGE_CONTENT;

private:
    std::list<tagVXSDK_BOARD_SETTINGS> m_List;
};

// ---------------------------------------------------------------------------
// Fixed-layout one-way contents: a list of values in wire order (int32,
// uint32, float, double: 4, 4, 4, 8 bytes; bool and uint8: 1 byte), in the
// text form followed by a text. Decoding is all or nothing: the values change
// only when the whole content was read (a failed decode of the text form
// holds no text). `Derived` is the class the factory makes.

// Hands a newly made message to the caller's handle: the handle releases what
// it held and keeps one reference to the new message. Without a handle the
// message is freed at once.
void VXSDKStoreMessage(CSmartPointer<MessageIntf>* out, MessageIntf* message);

struct CVXSDKField {
    static unsigned int Size(int) { return 4; }
    static unsigned int Size(unsigned int) { return 4; }
    static unsigned int Size(float) { return 4; }
    static unsigned int Size(double) { return 8; }
    static unsigned int Size(bool) { return 1; }
    static unsigned int Size(unsigned char) { return 1; }

    static void Write(char*& cursor, int value) { CSerializer::SerializeInt(cursor, value); }
    static void Write(char*& cursor, unsigned int value) { CSerializer::SerializeUnsignedInt(cursor, value); }
    static void Write(char*& cursor, float value) { CSerializer::SerializeFloat(cursor, value); }
    static void Write(char*& cursor, double value) { CSerializer::SerializeDouble(cursor, value); }
    static void Write(char*& cursor, bool value) { CSerializer::SerializeBoolean(cursor, value); }
    static void Write(char*& cursor, unsigned char value) { CSerializer::SerializeUnsignedByte(cursor, value); }

    static void Read(CReadCursor& cursor, int& value) { value = CSerializer::DeserializeInt(cursor); }
    static void Read(CReadCursor& cursor, unsigned int& value) { value = CSerializer::DeserializeUnsignedInt(cursor); }
    static void Read(CReadCursor& cursor, float& value) { value = CSerializer::DeserializeFloat(cursor); }
    static void Read(CReadCursor& cursor, double& value) { value = CSerializer::DeserializeDouble(cursor); }
    static void Read(CReadCursor& cursor, bool& value) { value = CSerializer::DeserializeBoolean(cursor); }
    static void Read(CReadCursor& cursor, unsigned char& value) { value = CSerializer::DeserializeUnsignedByte(cursor); }
};

template <class Derived, class... Fields>
class TVXSDKFieldsMessage : public CAsyncMessageBase {
public:
    TVXSDKFieldsMessage(int messageId, Fields... values) : CAsyncMessageBase(messageId), m_Fields(values...) {}
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, Fields... values) {
        VXSDKStoreMessage(out, new Derived(messageId, values...));
    }

    unsigned int GetContentSize() const override {
        return std::apply([](const Fields&... value) { return (0u + ... + CVXSDKField::Size(value)); }, m_Fields);
    }
    void SerializeContent(char*& cursor) const override {
        std::apply([&cursor](const Fields&... value) { (CVXSDKField::Write(cursor, value), ...); }, m_Fields);
    }
    bool DeserializeContent(CReadCursor& cursor) override {
        const std::tuple<Fields...> read = ReadFields(cursor);
        if (!cursor.Ok()) return false;
        m_Fields = read;
        return true;
    }

protected:
    template <size_t I>
    const auto& Field() const {
        return std::get<I>(m_Fields);
    }
    // Stores every value when every pointer is given; otherwise nothing.
    template <class... Out>
    bool GetAll(Out*... out) const {
        static_assert(sizeof...(Out) == sizeof...(Fields), "one pointer per value");
        if ((... || (out == nullptr))) return false;
        std::apply([&out...](const Fields&... value) { ((*out = value), ...); }, m_Fields);
        return true;
    }
    static std::tuple<Fields...> ReadFields(CReadCursor& cursor) {
        std::tuple<Fields...> read;
        std::apply([&cursor](Fields&... value) { (CVXSDKField::Read(cursor, value), ...); }, read);
        return read;
    }

    std::tuple<Fields...> m_Fields;
};

template <class Derived, class... Fields>
class TVXSDKTextFieldsMessage : public TVXSDKFieldsMessage<Derived, Fields...> {
    using CFieldsBase = TVXSDKFieldsMessage<Derived, Fields...>;

public:
    TVXSDKTextFieldsMessage(int messageId, Fields... values, const wchar_t* text) : CFieldsBase(messageId, values...) {
        m_Text.SetW(text);
    }
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, Fields... values, const wchar_t* text) {
        VXSDKStoreMessage(out, new Derived(messageId, values..., text));
    }
    static void CreateA(CSmartPointer<MessageIntf>* out, int messageId, Fields... values, const char* text) {
        Derived* message = new Derived(messageId, values..., nullptr);
        message->m_Text.SetA(text);
        VXSDKStoreMessage(out, message);
    }
    const wchar_t* GetStringW() const { return m_Text.GetW(); }
    const char* GetStringA() { return m_Text.GetA(); }

    unsigned int GetContentSize() const override {
        return CFieldsBase::GetContentSize() + static_cast<unsigned int>(CSerializer::GetStringSizeW(m_Text.GetW()));
    }
    void SerializeContent(char*& cursor) const override {
        CFieldsBase::SerializeContent(cursor);
        CSerializer::SerializeStringW(cursor, m_Text.GetW());
    }
    bool DeserializeContent(CReadCursor& cursor) override {
        const std::tuple<Fields...> read = CFieldsBase::ReadFields(cursor);
        wchar_t* text = nullptr;
        CSerializer::DeserializeStringW(cursor, text);
        if (!cursor.Ok()) {
            delete[] text;
            m_Text.Clear();
            return false;
        }
        this->m_Fields = read;
        m_Text.Adopt(text);
        return true;
    }

protected:
    CVXSDKMessageText m_Text;
};

// ---------------------------------------------------------------------------
// One-way messages.

using CEmptyMessage = TVXSDKEmptyMessage<CAsyncMessageBase>;

class CIntMessage : public TVXSDKFieldsMessage<CIntMessage, int> {
public:
    using TVXSDKFieldsMessage::TVXSDKFieldsMessage;
    int GetInt() const { return Field<0>(); }
};

class CBooleanMessage : public TVXSDKFieldsMessage<CBooleanMessage, bool> {
public:
    using TVXSDKFieldsMessage::TVXSDKFieldsMessage;
    bool GetBoolean() const { return Field<0>(); }
};

class C3UCMessage : public TVXSDKFieldsMessage<C3UCMessage, unsigned char, unsigned char, unsigned char> {
public:
    using TVXSDKFieldsMessage::TVXSDKFieldsMessage;
    void Get3UCData(unsigned char* a, unsigned char* b, unsigned char* c) const { GetAll(a, b, c); }
};

class C2IntMessage : public TVXSDKFieldsMessage<C2IntMessage, int, int> {
public:
    using TVXSDKFieldsMessage::TVXSDKFieldsMessage;
    void Get2IntData(int* a, int* b) const { GetAll(a, b); }
};

class C3IntMessage : public TVXSDKFieldsMessage<C3IntMessage, int, int, int> {
public:
    using TVXSDKFieldsMessage::TVXSDKFieldsMessage;
    void Get3IntData(int* a, int* b, int* c) const { GetAll(a, b, c); }
};

class C5DMessage : public TVXSDKFieldsMessage<C5DMessage, double, double, double, double, double> {
public:
    using TVXSDKFieldsMessage::TVXSDKFieldsMessage;
    void Get5DData(double* a, double* b, double* c, double* d, double* e) const { GetAll(a, b, c, d, e); }
};

class C1i1bMessage : public TVXSDKFieldsMessage<C1i1bMessage, int, bool> {
public:
    using TVXSDKFieldsMessage::TVXSDKFieldsMessage;
    void Get1i1bData(int* value, bool* flag) const { GetAll(value, flag); }
};

class C2i1bStringMessage : public TVXSDKTextFieldsMessage<C2i1bStringMessage, int, int, int, bool> {
public:
    using TVXSDKTextFieldsMessage::TVXSDKTextFieldsMessage;
    // Stores the three integers and the flag, and at most length - 1
    // characters of the text, terminated (an absent text gives an empty
    // one). Needs every pointer and a length of at least 1.
    void Get2i1bStringDataW(int* a, int* b, int* c, bool* flag, wchar_t* text, int length);
    // The same with the narrow form: at most length - 1 bytes, terminated.
    void Get2i1bStringDataA(int* a, int* b, int* c, bool* flag, char* text, int length);
};

class C5i1uiMessage : public TVXSDKFieldsMessage<C5i1uiMessage, int, int, int, int, int, unsigned int> {
public:
    using TVXSDKFieldsMessage::TVXSDKFieldsMessage;
    void Get5iHwndMessageData(int* a, int* b, int* c, int* d, int* e, unsigned int* window) const {
        GetAll(a, b, c, d, e, window);
    }
};

// Board, tool type, colour, opacity, fill colour, fill opacity, width.
class CToolMessage : public TVXSDKFieldsMessage<CToolMessage, int, int, uint32_t, float, uint32_t, float, int> {
public:
    // The two colours travel as their low 32 bits.
    CToolMessage(int messageId, int boardNumber, int toolType, unsigned long color, float opacity,
                 unsigned long fillColor, float fillOpacity, int width)
        : TVXSDKFieldsMessage(messageId, boardNumber, toolType, static_cast<uint32_t>(color), opacity,
                              static_cast<uint32_t>(fillColor), fillOpacity, width) {}
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int boardNumber, int toolType,
                       unsigned long color, float opacity, unsigned long fillColor, float fillOpacity, int width) {
        VXSDKStoreMessage(out, new CToolMessage(messageId, boardNumber, toolType, color, opacity, fillColor,
                                                fillOpacity, width));
    }
    void GetToolData(int* boardNumber, int* toolType, unsigned long* color, float* opacity,
                     unsigned long* fillColor, float* fillOpacity, int* width) const {
        GetAll(boardNumber, toolType, color, opacity, fillColor, fillOpacity, width);
    }
};

class C1i1StringMessage : public TVXSDKTextFieldsMessage<C1i1StringMessage, int> {
public:
    using TVXSDKTextFieldsMessage::TVXSDKTextFieldsMessage;
    int GetInt1() const { return Field<0>(); }
};

class C2i1StringMessage : public TVXSDKTextFieldsMessage<C2i1StringMessage, int, int> {
public:
    using TVXSDKTextFieldsMessage::TVXSDKTextFieldsMessage;
    int GetInt1() const { return Field<0>(); }
    int GetInt2() const { return Field<1>(); }
};

using CStringMessage = TVXSDKStringMessage<CAsyncMessageBase>;

class CFloatArrayMessage : public CAsyncMessageBase {
public:
    // Copies `count` values; a null array or a count below 1 holds none.
    CFloatArrayMessage(int messageId, const float* values, int count);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, const float* values, int count);
    int GetSize() const { return static_cast<int>(m_Values.size()); }
    // Copies every value when `out` is given, the capacity is at least the
    // count and the count is positive; otherwise nothing.
    void GetFloatArray(float* out, int capacity) const;

    VXSDK_MESSAGE_CONTENT;

private:
    std::vector<float> m_Values;
};

using CVariableIntMessage = TVXSDKVariableIntMessage<CAsyncMessageBase>;

// A display record: six int32, the name, columns, rows, min(columns x rows,
// 80) points; the size reserves all 80 points and the spare tail is zero.
class COrientDataMessage : public CAsyncMessageBase {
public:
    COrientDataMessage(int messageId, const VXSDK_DISPLAY_INFO_W& info);
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, const VXSDK_DISPLAY_INFO_W& info);
    VXSDK_DISPLAY_INFO_W GetOrientDataW() const { return m_Info; }

    VXSDK_MESSAGE_CONTENT;

private:
    VXSDK_DISPLAY_INFO_W m_Info;
};

// A board number, four grids (rows, columns, rows x columns floats) and four
// further floats.
class CEdgeOrientPtsMessage : public CAsyncMessageBase {
public:
    // Deep copy of the grids; null holds an empty set.
    CEdgeOrientPtsMessage(int messageId, int boardNumber, const CEdgeOrientPoints* points);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int boardNumber,
                       const CEdgeOrientPoints* points);
    // Stores whichever is given; the caller's set receives its own deep copy.
    void GetEdgeOrientData(int* boardNumber, CEdgeOrientPoints* points) const;

    VXSDK_MESSAGE_CONTENT;

private:
    int m_iBoardNumber;
    CEdgeOrientPoints m_Points;
};

class CCameraTargetListsMessage : public CAsyncMessageBase {
public:
    CCameraTargetListsMessage(int messageId, int boardNumber, const std::vector<CVXSDKCameraTargetList>& lists);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int boardNumber,
                       const std::vector<CVXSDKCameraTargetList>& lists);
    int GetBoardNumber() const { return m_iBoardNumber; }
    // Replaces the caller's lists with copies.
    void GetCameraTargetLists(std::vector<CVXSDKCameraTargetList>& lists) const { lists = m_Lists; }

    VXSDK_MESSAGE_CONTENT;

private:
    int m_iBoardNumber;
    std::vector<CVXSDKCameraTargetList> m_Lists;
};

// Contact count, record size (56 when sent), then per contact: window
// (uint32), state, contact id (uint32), a further int32 and ten floats. The
// reader takes other record sizes: missing fields read as 0, extra bytes are
// skipped.
class CMulitPointContactMessage : public CAsyncMessageBase {
public:
    static const int CONTACT_RECORD_SIZE = 56;

    CMulitPointContactMessage(int messageId, const CVXSDKContactList& contacts);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, const CVXSDKContactList& contacts);
    // Replaces the caller's contents with copies.
    void GetMulitPointContact(CVXSDKContactList& contacts) const { contacts = m_Contacts; }

    VXSDK_MESSAGE_CONTENT;

private:
    CVXSDKContactList m_Contacts;
};

// Board-settings list shared by CBoardSettingsMessage and
// CBoardSettingsResponseMessage: the count, part A of every record, part B
// of every record; the size reserves 80 points per record and the spare tail
// (after part B) is zero.
class CVXSDKBoardSettingsContent {
public:
    static const unsigned int RECORD_SIZE = 1412;  // without the name's string

    static unsigned int GetSize(const std::list<tagVXSDK_BOARD_SETTINGS>& list);
    static void Serialize(char*& cursor, const std::list<tagVXSDK_BOARD_SETTINGS>& list);
    // Replaces `list` with the records read; on failure it holds the records
    // whose part A was read completely.
    static bool Deserialize(CReadCursor& cursor, std::list<tagVXSDK_BOARD_SETTINGS>& list);
};

using CBoardSettingsMessage = TVXSDKBoardSettingsMessage<CAsyncMessageBase>;

// A byte buffer, its length again, and two uint8 values.
class CBuf2UCMessage : public CAsyncMessageBase {
public:
    // Copies the bytes. A null pointer or a length of 0 or below holds no
    // bytes and the length 0.
    CBuf2UCMessage(int messageId, const unsigned char* bytes, int length, unsigned char a, unsigned char b);
    ~CBuf2UCMessage() override;
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, const unsigned char* bytes, int length,
                       unsigned char a, unsigned char b);
    // With a null `bytes` or *size of 0: stores the held length in *size.
    // With *size at least the held length: copies the bytes, then stores a
    // and b when both are given. Otherwise nothing.
    void GetBuf2UCData(unsigned char* bytes, int* size, unsigned char* a, unsigned char* b) const;

    VXSDK_MESSAGE_CONTENT;

private:
    unsigned char* m_pBytes;
    int m_iLength;
    unsigned char m_ucA, m_ucB;
};

// Two int32 values, a byte buffer and its length again.
class C2IBufMessage : public CAsyncMessageBase {
public:
    C2IBufMessage(int messageId, int a, int b, const unsigned char* bytes, int length);
    ~C2IBufMessage() override;
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, const unsigned char* bytes,
                       int length);
    // Needs `size`. Stores a and b where given, then follows the size rule of
    // GetBuf2UCData for the bytes.
    void Get2IBufData(int* a, int* b, unsigned char* bytes, int* size) const;

    VXSDK_MESSAGE_CONTENT;

private:
    int m_iA, m_iB;
    unsigned char* m_pBytes;
    int m_iLength;
};

// ---------------------------------------------------------------------------
// Requests.

using CEmptyRequestMessage = TVXSDKEmptyMessage<CBlockingRequestMessageBase, int>;

using CStringRequestMessage = TVXSDKStringMessage<CBlockingRequestMessageBase, int>;

using CVariableIntRequestMessage = TVXSDKVariableIntMessage<CBlockingRequestMessageBase, int>;

// ---------------------------------------------------------------------------
// Responses.

using CEmptyResponseMessage = TVXSDKEmptyMessage<CBlockingResponseMessageBase, uint32_t>;

using CStringResponseMessage = TVXSDKStringMessage<CBlockingResponseMessageBase, uint32_t>;

class CIntArrayResponseMessage : public CBlockingResponseMessageBase {
public:
    CIntArrayResponseMessage(int messageId, uint32_t blockingId, const int* values, int count);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId, const int* values,
                       int count);
    int GetSize() const { return static_cast<int>(m_Values.size()); }
    void GetIntArray(int* out, int capacity) const;

    VXSDK_MESSAGE_CONTENT;

private:
    std::vector<int> m_Values;
};

using CVariableIntResponseMessage = TVXSDKVariableIntMessage<CBlockingResponseMessageBase, uint32_t>;

using CBoardSettingsResponseMessage = TVXSDKBoardSettingsMessage<CBlockingResponseMessageBase, uint32_t>;
