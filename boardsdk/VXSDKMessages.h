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

// ---------------------------------------------------------------------------
// One-way messages.

class CEmptyMessage : public CAsyncMessageBase {
public:
    explicit CEmptyMessage(int messageId);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId);

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;
};

class CIntMessage : public CAsyncMessageBase {
public:
    CIntMessage(int messageId, int value);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int value);
    int GetInt() const { return m_iValue; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iValue;
};

class CBooleanMessage : public CAsyncMessageBase {
public:
    CBooleanMessage(int messageId, bool value);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, bool value);
    bool GetBoolean() const { return m_bValue; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    bool m_bValue;
};

class C3UCMessage : public CAsyncMessageBase {
public:
    C3UCMessage(int messageId, unsigned char a, unsigned char b, unsigned char c);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, unsigned char a, unsigned char b,
                       unsigned char c);
    // Stores nothing unless every pointer is given.
    void Get3UCData(unsigned char* a, unsigned char* b, unsigned char* c) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    unsigned char m_ucA, m_ucB, m_ucC;
};

class C2IntMessage : public CAsyncMessageBase {
public:
    C2IntMessage(int messageId, int a, int b);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int a, int b);
    void Get2IntData(int* a, int* b) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iA, m_iB;
};

class C3IntMessage : public CAsyncMessageBase {
public:
    C3IntMessage(int messageId, int a, int b, int c);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, int c);
    void Get3IntData(int* a, int* b, int* c) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iA, m_iB, m_iC;
};

class C5DMessage : public CAsyncMessageBase {
public:
    C5DMessage(int messageId, double a, double b, double c, double d, double e);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, double a, double b, double c, double d,
                       double e);
    void Get5DData(double* a, double* b, double* c, double* d, double* e) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    double m_dValues[5];
};

class C1i1bMessage : public CAsyncMessageBase {
public:
    C1i1bMessage(int messageId, int value, bool flag);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int value, bool flag);
    void Get1i1bData(int* value, bool* flag) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iValue;
    bool m_bFlag;
};

class C2i1bStringMessage : public CAsyncMessageBase {
public:
    C2i1bStringMessage(int messageId, int a, int b, int c, bool flag, const wchar_t* text);
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, int c, bool flag,
                        const wchar_t* text);
    static void CreateA(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, int c, bool flag,
                        const char* text);
    // Stores the three integers and the flag, and at most length - 1
    // characters of the text, terminated (an absent text gives an empty
    // one). Needs every pointer and a length of at least 1.
    void Get2i1bStringDataW(int* a, int* b, int* c, bool* flag, wchar_t* text, int length);
    // The same with the narrow form: at most length - 1 bytes, terminated.
    void Get2i1bStringDataA(int* a, int* b, int* c, bool* flag, char* text, int length);

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iA, m_iB, m_iC;
    bool m_bFlag;
    CVXSDKMessageText m_Text;
};

class C5i1uiMessage : public CAsyncMessageBase {
public:
    C5i1uiMessage(int messageId, int a, int b, int c, int d, int e, unsigned int window);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, int c, int d, int e,
                       unsigned int window);
    void Get5iHwndMessageData(int* a, int* b, int* c, int* d, int* e, unsigned int* window) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iValues[5];
    unsigned int m_uWindow;
};

class CToolMessage : public CAsyncMessageBase {
public:
    // The two colours travel as their low 32 bits.
    CToolMessage(int messageId, int boardNumber, int toolType, unsigned long color, float opacity,
                 unsigned long fillColor, float fillOpacity, int width);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int boardNumber, int toolType,
                       unsigned long color, float opacity, unsigned long fillColor, float fillOpacity, int width);
    void GetToolData(int* boardNumber, int* toolType, unsigned long* color, float* opacity,
                     unsigned long* fillColor, float* fillOpacity, int* width) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iBoardNumber;
    int m_iToolType;
    uint32_t m_uColor;
    float m_fOpacity;
    uint32_t m_uFillColor;
    float m_fFillOpacity;
    int m_iWidth;
};

class C1i1StringMessage : public CAsyncMessageBase {
public:
    C1i1StringMessage(int messageId, int value, const wchar_t* text);
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, int value, const wchar_t* text);
    static void CreateA(CSmartPointer<MessageIntf>* out, int messageId, int value, const char* text);
    int GetInt1() const { return m_iValue; }
    const wchar_t* GetStringW() const { return m_Text.GetW(); }
    const char* GetStringA() { return m_Text.GetA(); }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iValue;
    CVXSDKMessageText m_Text;
};

class C2i1StringMessage : public CAsyncMessageBase {
public:
    C2i1StringMessage(int messageId, int a, int b, const wchar_t* text);
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, const wchar_t* text);
    static void CreateA(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, const char* text);
    int GetInt1() const { return m_iA; }
    int GetInt2() const { return m_iB; }
    const wchar_t* GetStringW() const { return m_Text.GetW(); }
    const char* GetStringA() { return m_Text.GetA(); }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iA, m_iB;
    CVXSDKMessageText m_Text;
};

class CStringMessage : public CAsyncMessageBase {
public:
    CStringMessage(int messageId, const wchar_t* text);
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, const wchar_t* text);
    static void CreateA(CSmartPointer<MessageIntf>* out, int messageId, const char* text);
    // The held text; null when none is held (a received empty text is none).
    const wchar_t* GetStringW() const { return m_Text.GetW(); }
    // The narrow copy, made on the first call and kept.
    const char* GetStringA() { return m_Text.GetA(); }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    CVXSDKMessageText m_Text;
};

class CFloatArrayMessage : public CAsyncMessageBase {
public:
    // Copies `count` values; a null array or a count below 1 holds none.
    CFloatArrayMessage(int messageId, const float* values, int count);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, const float* values, int count);
    int GetSize() const { return static_cast<int>(m_Values.size()); }
    // Copies every value when `out` is given, the capacity is at least the
    // count and the count is positive; otherwise nothing.
    void GetFloatArray(float* out, int capacity) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    std::vector<float> m_Values;
};

// N int32 values with no count on the wire. The receiver builds the message
// with N placeholder values and decodes exactly N values.
class CVariableIntMessage : public CAsyncMessageBase {
public:
    CVariableIntMessage(int messageId, const std::vector<int>& values);
    // N further int arguments.
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int count, ...);
    int GetCount() const { return static_cast<int>(m_Values.size()); }
    // Copies the values into the N pointers only when N equals the number
    // held and is positive.
    void GetVariableIntData(int count, ...) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    std::vector<int> m_Values;
};

// A display record: six int32, the name, columns, rows, min(columns x rows,
// 80) points; the size reserves all 80 points and the spare tail is zero.
class COrientDataMessage : public CAsyncMessageBase {
public:
    COrientDataMessage(int messageId, const VXSDK_DISPLAY_INFO_W& info);
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, const VXSDK_DISPLAY_INFO_W& info);
    VXSDK_DISPLAY_INFO_W GetOrientDataW() const { return m_Info; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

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

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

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

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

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

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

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

class CBoardSettingsMessage : public CAsyncMessageBase {
public:
    // Copies the list; null holds an empty list.
    CBoardSettingsMessage(int messageId, const std::list<tagVXSDK_BOARD_SETTINGS>* list);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, const std::list<tagVXSDK_BOARD_SETTINGS>* list);
    std::list<tagVXSDK_BOARD_SETTINGS> GetData() const { return m_List; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    std::list<tagVXSDK_BOARD_SETTINGS> m_List;
};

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

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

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

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iA, m_iB;
    unsigned char* m_pBytes;
    int m_iLength;
};

// ---------------------------------------------------------------------------
// Requests.

class CEmptyRequestMessage : public CBlockingRequestMessageBase {
public:
    CEmptyRequestMessage(int messageId, int responseId);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int responseId);

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;
};

class CStringRequestMessage : public CBlockingRequestMessageBase {
public:
    CStringRequestMessage(int messageId, int responseId, const wchar_t* text);
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, int responseId, const wchar_t* text);
    static void CreateA(CSmartPointer<MessageIntf>* out, int messageId, int responseId, const char* text);
    const wchar_t* GetStringW() const { return m_Text.GetW(); }
    const char* GetStringA() { return m_Text.GetA(); }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    CVXSDKMessageText m_Text;
};

// N int32 values with no count on the wire; decodes exactly as many values
// as the message holds.
class CVariableIntRequestMessage : public CBlockingRequestMessageBase {
public:
    CVariableIntRequestMessage(int messageId, int responseId, const std::vector<int>& values);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int responseId, int count, ...);
    int GetCount() const { return static_cast<int>(m_Values.size()); }
    void GetVariableIntData(int count, ...) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    std::vector<int> m_Values;
};

// ---------------------------------------------------------------------------
// Responses.

class CEmptyResponseMessage : public CBlockingResponseMessageBase {
public:
    CEmptyResponseMessage(int messageId, uint32_t blockingId);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId);

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;
};

class CStringResponseMessage : public CBlockingResponseMessageBase {
public:
    CStringResponseMessage(int messageId, uint32_t blockingId, const wchar_t* text);
    static void CreateW(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId, const wchar_t* text);
    static void CreateA(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId, const char* text);
    const wchar_t* GetStringW() const { return m_Text.GetW(); }
    const char* GetStringA() { return m_Text.GetA(); }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    CVXSDKMessageText m_Text;
};

class CIntArrayResponseMessage : public CBlockingResponseMessageBase {
public:
    CIntArrayResponseMessage(int messageId, uint32_t blockingId, const int* values, int count);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId, const int* values,
                       int count);
    int GetSize() const { return static_cast<int>(m_Values.size()); }
    void GetIntArray(int* out, int capacity) const;

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    std::vector<int> m_Values;
};

// N int32 values with no count on the wire. Decoding takes N from the
// content (remaining bytes / 4; a partial value fails), so a reply that
// carries another count than the request expected is seen as such:
// GetVariableIntData then leaves the caller's variables untouched.
class CVariableIntResponseMessage : public CBlockingResponseMessageBase {
public:
    CVariableIntResponseMessage(int messageId, uint32_t blockingId, const std::vector<int>& values);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId, int count, ...);
    int GetCount() const { return static_cast<int>(m_Values.size()); }
    void GetVariableIntData(int count, ...) const;
    // Every value decoded, in wire order.
    const std::vector<int>& GetValues() const { return m_Values; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    std::vector<int> m_Values;
};

class CBoardSettingsResponseMessage : public CBlockingResponseMessageBase {
public:
    // Copies the list; null holds an empty list.
    CBoardSettingsResponseMessage(int messageId, uint32_t blockingId, const std::list<tagVXSDK_BOARD_SETTINGS>* list);
    static void Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                       const std::list<tagVXSDK_BOARD_SETTINGS>* list);
    std::list<tagVXSDK_BOARD_SETTINGS> GetData() const { return m_List; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    std::list<tagVXSDK_BOARD_SETTINGS> m_List;
};
