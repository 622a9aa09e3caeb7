#include "VXSDKMessages.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <map>

#include "StringUtils.h"

namespace {

// Hands a newly made message to the caller's handle: the handle releases what
// it held and keeps one reference to the new message. Without a handle the
// message is freed at once.
void StoreMessage(CSmartPointer<MessageIntf>* out, MessageIntf* message) {
    if (out) {
        *out = message;
    } else {
        CSmartPointer<MessageIntf> drop(message);
    }
}

// A new[] copy of a wide text; null for null.
wchar_t* CopyWide(const wchar_t* text) {
    if (!text) return nullptr;
    const size_t length = wcslen(text);
    wchar_t* copy = new wchar_t[length + 1];
    wmemcpy(copy, text, length + 1);
    return copy;
}

// Copies at most length - 1 units of `text` (empty for null) and terminates.
template <class T>
void CopyTruncated(T* destination, const T* text, int length) {
    int i = 0;
    if (text) {
        for (; i < length - 1 && text[i]; ++i) destination[i] = text[i];
    }
    destination[i] = 0;
}

// The display name of a record, terminated within its 32 characters.
struct CDisplayName {
    explicit CDisplayName(const wchar_t* name) { VXSDKCopyDisplayName(m_szName, name); }
    wchar_t m_szName[VXSDK_DISPLAY_NAME_LENGTH];
};

// Reads a string and keeps at most its first 31 characters in `name`.
void ReadDisplayName(CReadCursor& cursor, wchar_t* name) {
    wchar_t* text = nullptr;
    CSerializer::DeserializeStringW(cursor, text);
    VXSDKCopyDisplayName(name, text);
    delete[] text;
}

void WritePoint(char*& cursor, const tagVXSDK_ORIENT_PTS& point) {
    CSerializer::SerializeInt(cursor, point.iValue1);
    CSerializer::SerializeInt(cursor, point.iValue2);
    CSerializer::SerializeInt(cursor, point.iValue3);
    CSerializer::SerializeInt(cursor, point.iValue4);
}

void ReadPoint(CReadCursor& cursor, tagVXSDK_ORIENT_PTS& point) {
    point.iValue1 = CSerializer::DeserializeInt(cursor);
    point.iValue2 = CSerializer::DeserializeInt(cursor);
    point.iValue3 = CSerializer::DeserializeInt(cursor);
    point.iValue4 = CSerializer::DeserializeInt(cursor);
}

void WriteInts(char*& cursor, const int* values, int count) {
    for (int i = 0; i < count; ++i) CSerializer::SerializeInt(cursor, values[i]);
}

void ReadInts(CReadCursor& cursor, int* values, int count) {
    for (int i = 0; i < count; ++i) values[i] = CSerializer::DeserializeInt(cursor);
}

void WriteZeros(char*& cursor, size_t count) {
    memset(cursor, 0, count);
    cursor += count;
}

const unsigned int kPointSize = 16;

// Variadic int list of a factory.
std::vector<int> CollectInts(int count, va_list args) {
    std::vector<int> values;
    if (count > 0) {
        values.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) values.push_back(va_arg(args, int));
    }
    return values;
}

// Copies the held values into the caller's int pointers when asked for
// exactly as many as are held.
void HandOutInts(const std::vector<int>& values, int count, va_list args) {
    if (count <= 0 || count != static_cast<int>(values.size())) return;
    for (int i = 0; i < count; ++i) {
        int* out = va_arg(args, int*);
        if (out) *out = values[static_cast<size_t>(i)];
    }
}

unsigned int IntsSize(const std::vector<int>& values) {
    return static_cast<unsigned int>(values.size()) * 4u;
}

void WriteIntVector(char*& cursor, const std::vector<int>& values) {
    for (int value : values) CSerializer::SerializeInt(cursor, value);
}

// Reads exactly `count` int32 values; `values` is replaced only on success.
bool ReadIntVector(CReadCursor& cursor, std::vector<int>& values, size_t count) {
    if (count > cursor.Remaining() / 4) {
        cursor.Fail();
        return false;
    }
    std::vector<int> read(count);
    for (size_t i = 0; i < count; ++i) read[i] = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    values.swap(read);
    return true;
}

// Copies held bytes into a new[] array owned by a buffer message. A null
// pointer or a length of 0 or below holds nothing and the length 0.
void CopyBytes(const unsigned char* bytes, int length, unsigned char*& held, int& heldLength) {
    held = nullptr;
    heldLength = 0;
    if (!bytes || length <= 0) return;
    held = new unsigned char[static_cast<size_t>(length)];
    memcpy(held, bytes, static_cast<size_t>(length));
    heldLength = length;
}

// The size rule shared by the two buffer messages. Returns true when the
// bytes were copied.
bool HandOutBytes(const unsigned char* held, int heldLength, unsigned char* bytes, int* size) {
    if (!size) return false;
    if (!bytes || *size == 0) {
        *size = heldLength;
        return false;
    }
    if (*size >= heldLength) {
        if (heldLength > 0) memcpy(bytes, held, static_cast<size_t>(heldLength));
        return true;
    }
    return false;
}

// Reads a memory buffer followed or preceded by its repeated length. The
// buffer's own length (0 when it holds nothing) must equal the repeated one.
bool CheckRepeatedLength(int bufferLength, int repeated) {
    const int own = bufferLength > 0 ? bufferLength : 0;
    return own == repeated;
}

}  // namespace

// ---------------------------------------------------------------------------

void CVXSDKMessageText::SetW(const wchar_t* text) {
    wchar_t* copy = CopyWide(text);
    Clear();
    m_pWide = copy;
}

void CVXSDKMessageText::SetA(const char* text) {
    wchar_t* wide = nullptr;
    MultiByteToUnicode(text, wide);
    Clear();
    m_pWide = wide;
}

void CVXSDKMessageText::Adopt(wchar_t* text) {
    Clear();
    m_pWide = text;
}

void CVXSDKMessageText::Clear() {
    delete[] m_pWide;
    m_pWide = nullptr;
    delete[] m_pNarrow;
    m_pNarrow = nullptr;
}

const char* CVXSDKMessageText::GetA() {
    if (!m_pNarrow && m_pWide) UnicodeToMultiByte(m_pWide, m_pNarrow);
    return m_pNarrow;
}

// ---------------------------------------------------------------------------

CEmptyMessage::CEmptyMessage(int messageId) : CAsyncMessageBase(messageId) {}
void CEmptyMessage::Create(CSmartPointer<MessageIntf>* out, int messageId) {
    StoreMessage(out, new CEmptyMessage(messageId));
}
unsigned int CEmptyMessage::GetContentSize() const { return 0; }
void CEmptyMessage::SerializeContent(char*&) const {}
bool CEmptyMessage::DeserializeContent(CReadCursor&) { return true; }

// ---------------------------------------------------------------------------

CIntMessage::CIntMessage(int messageId, int value) : CAsyncMessageBase(messageId), m_iValue(value) {}
void CIntMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int value) {
    StoreMessage(out, new CIntMessage(messageId, value));
}
unsigned int CIntMessage::GetContentSize() const { return 4; }
void CIntMessage::SerializeContent(char*& cursor) const { CSerializer::SerializeInt(cursor, m_iValue); }
bool CIntMessage::DeserializeContent(CReadCursor& cursor) {
    const int value = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    m_iValue = value;
    return true;
}

// ---------------------------------------------------------------------------

CBooleanMessage::CBooleanMessage(int messageId, bool value) : CAsyncMessageBase(messageId), m_bValue(value) {}
void CBooleanMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, bool value) {
    StoreMessage(out, new CBooleanMessage(messageId, value));
}
unsigned int CBooleanMessage::GetContentSize() const { return 1; }
void CBooleanMessage::SerializeContent(char*& cursor) const { CSerializer::SerializeBoolean(cursor, m_bValue); }
bool CBooleanMessage::DeserializeContent(CReadCursor& cursor) {
    const bool value = CSerializer::DeserializeBoolean(cursor);
    if (!cursor.Ok()) return false;
    m_bValue = value;
    return true;
}

// ---------------------------------------------------------------------------

C3UCMessage::C3UCMessage(int messageId, unsigned char a, unsigned char b, unsigned char c)
    : CAsyncMessageBase(messageId), m_ucA(a), m_ucB(b), m_ucC(c) {}
void C3UCMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, unsigned char a, unsigned char b,
                         unsigned char c) {
    StoreMessage(out, new C3UCMessage(messageId, a, b, c));
}
void C3UCMessage::Get3UCData(unsigned char* a, unsigned char* b, unsigned char* c) const {
    if (!a || !b || !c) return;
    *a = m_ucA;
    *b = m_ucB;
    *c = m_ucC;
}
unsigned int C3UCMessage::GetContentSize() const { return 3; }
void C3UCMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeUnsignedByte(cursor, m_ucA);
    CSerializer::SerializeUnsignedByte(cursor, m_ucB);
    CSerializer::SerializeUnsignedByte(cursor, m_ucC);
}
bool C3UCMessage::DeserializeContent(CReadCursor& cursor) {
    const unsigned char a = CSerializer::DeserializeUnsignedByte(cursor);
    const unsigned char b = CSerializer::DeserializeUnsignedByte(cursor);
    const unsigned char c = CSerializer::DeserializeUnsignedByte(cursor);
    if (!cursor.Ok()) return false;
    m_ucA = a;
    m_ucB = b;
    m_ucC = c;
    return true;
}

// ---------------------------------------------------------------------------

C2IntMessage::C2IntMessage(int messageId, int a, int b) : CAsyncMessageBase(messageId), m_iA(a), m_iB(b) {}
void C2IntMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int a, int b) {
    StoreMessage(out, new C2IntMessage(messageId, a, b));
}
void C2IntMessage::Get2IntData(int* a, int* b) const {
    if (!a || !b) return;
    *a = m_iA;
    *b = m_iB;
}
unsigned int C2IntMessage::GetContentSize() const { return 8; }
void C2IntMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iA);
    CSerializer::SerializeInt(cursor, m_iB);
}
bool C2IntMessage::DeserializeContent(CReadCursor& cursor) {
    const int a = CSerializer::DeserializeInt(cursor);
    const int b = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    m_iA = a;
    m_iB = b;
    return true;
}

// ---------------------------------------------------------------------------

C3IntMessage::C3IntMessage(int messageId, int a, int b, int c)
    : CAsyncMessageBase(messageId), m_iA(a), m_iB(b), m_iC(c) {}
void C3IntMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, int c) {
    StoreMessage(out, new C3IntMessage(messageId, a, b, c));
}
void C3IntMessage::Get3IntData(int* a, int* b, int* c) const {
    if (!a || !b || !c) return;
    *a = m_iA;
    *b = m_iB;
    *c = m_iC;
}
unsigned int C3IntMessage::GetContentSize() const { return 12; }
void C3IntMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iA);
    CSerializer::SerializeInt(cursor, m_iB);
    CSerializer::SerializeInt(cursor, m_iC);
}
bool C3IntMessage::DeserializeContent(CReadCursor& cursor) {
    const int a = CSerializer::DeserializeInt(cursor);
    const int b = CSerializer::DeserializeInt(cursor);
    const int c = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    m_iA = a;
    m_iB = b;
    m_iC = c;
    return true;
}

// ---------------------------------------------------------------------------

C5DMessage::C5DMessage(int messageId, double a, double b, double c, double d, double e)
    : CAsyncMessageBase(messageId), m_dValues{a, b, c, d, e} {}
void C5DMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, double a, double b, double c, double d,
                        double e) {
    StoreMessage(out, new C5DMessage(messageId, a, b, c, d, e));
}
void C5DMessage::Get5DData(double* a, double* b, double* c, double* d, double* e) const {
    if (!a || !b || !c || !d || !e) return;
    *a = m_dValues[0];
    *b = m_dValues[1];
    *c = m_dValues[2];
    *d = m_dValues[3];
    *e = m_dValues[4];
}
unsigned int C5DMessage::GetContentSize() const { return 40; }
void C5DMessage::SerializeContent(char*& cursor) const {
    for (double value : m_dValues) CSerializer::SerializeDouble(cursor, value);
}
bool C5DMessage::DeserializeContent(CReadCursor& cursor) {
    double values[5];
    for (double& value : values) value = CSerializer::DeserializeDouble(cursor);
    if (!cursor.Ok()) return false;
    memcpy(m_dValues, values, sizeof values);
    return true;
}

// ---------------------------------------------------------------------------

C1i1bMessage::C1i1bMessage(int messageId, int value, bool flag)
    : CAsyncMessageBase(messageId), m_iValue(value), m_bFlag(flag) {}
void C1i1bMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int value, bool flag) {
    StoreMessage(out, new C1i1bMessage(messageId, value, flag));
}
void C1i1bMessage::Get1i1bData(int* value, bool* flag) const {
    if (!value || !flag) return;
    *value = m_iValue;
    *flag = m_bFlag;
}
unsigned int C1i1bMessage::GetContentSize() const { return 5; }
void C1i1bMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iValue);
    CSerializer::SerializeBoolean(cursor, m_bFlag);
}
bool C1i1bMessage::DeserializeContent(CReadCursor& cursor) {
    const int value = CSerializer::DeserializeInt(cursor);
    const bool flag = CSerializer::DeserializeBoolean(cursor);
    if (!cursor.Ok()) return false;
    m_iValue = value;
    m_bFlag = flag;
    return true;
}

// ---------------------------------------------------------------------------

C2i1bStringMessage::C2i1bStringMessage(int messageId, int a, int b, int c, bool flag, const wchar_t* text)
    : CAsyncMessageBase(messageId), m_iA(a), m_iB(b), m_iC(c), m_bFlag(flag) {
    m_Text.SetW(text);
}
void C2i1bStringMessage::CreateW(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, int c, bool flag,
                                 const wchar_t* text) {
    StoreMessage(out, new C2i1bStringMessage(messageId, a, b, c, flag, text));
}
void C2i1bStringMessage::CreateA(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, int c, bool flag,
                                 const char* text) {
    C2i1bStringMessage* message = new C2i1bStringMessage(messageId, a, b, c, flag, nullptr);
    message->m_Text.SetA(text);
    StoreMessage(out, message);
}
void C2i1bStringMessage::Get2i1bStringDataW(int* a, int* b, int* c, bool* flag, wchar_t* text, int length) {
    if (!a || !b || !c || !flag || !text || length < 1) return;
    *a = m_iA;
    *b = m_iB;
    *c = m_iC;
    *flag = m_bFlag;
    CopyTruncated(text, m_Text.GetW(), length);
}
void C2i1bStringMessage::Get2i1bStringDataA(int* a, int* b, int* c, bool* flag, char* text, int length) {
    if (!a || !b || !c || !flag || !text || length < 1) return;
    *a = m_iA;
    *b = m_iB;
    *c = m_iC;
    *flag = m_bFlag;
    CopyTruncated(text, m_Text.GetA(), length);
}
unsigned int C2i1bStringMessage::GetContentSize() const {
    return 13 + static_cast<unsigned int>(CSerializer::GetStringSizeW(m_Text.GetW()));
}
void C2i1bStringMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iA);
    CSerializer::SerializeInt(cursor, m_iB);
    CSerializer::SerializeInt(cursor, m_iC);
    CSerializer::SerializeBoolean(cursor, m_bFlag);
    CSerializer::SerializeStringW(cursor, m_Text.GetW());
}
bool C2i1bStringMessage::DeserializeContent(CReadCursor& cursor) {
    const int a = CSerializer::DeserializeInt(cursor);
    const int b = CSerializer::DeserializeInt(cursor);
    const int c = CSerializer::DeserializeInt(cursor);
    const bool flag = CSerializer::DeserializeBoolean(cursor);
    wchar_t* text = nullptr;
    CSerializer::DeserializeStringW(cursor, text);
    if (!cursor.Ok()) {
        delete[] text;
        m_Text.Clear();
        return false;
    }
    m_iA = a;
    m_iB = b;
    m_iC = c;
    m_bFlag = flag;
    m_Text.Adopt(text);
    return true;
}

// ---------------------------------------------------------------------------

C5i1uiMessage::C5i1uiMessage(int messageId, int a, int b, int c, int d, int e, unsigned int window)
    : CAsyncMessageBase(messageId), m_iValues{a, b, c, d, e}, m_uWindow(window) {}
void C5i1uiMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, int c, int d, int e,
                           unsigned int window) {
    StoreMessage(out, new C5i1uiMessage(messageId, a, b, c, d, e, window));
}
void C5i1uiMessage::Get5iHwndMessageData(int* a, int* b, int* c, int* d, int* e, unsigned int* window) const {
    if (!a || !b || !c || !d || !e || !window) return;
    *a = m_iValues[0];
    *b = m_iValues[1];
    *c = m_iValues[2];
    *d = m_iValues[3];
    *e = m_iValues[4];
    *window = m_uWindow;
}
unsigned int C5i1uiMessage::GetContentSize() const { return 24; }
void C5i1uiMessage::SerializeContent(char*& cursor) const {
    WriteInts(cursor, m_iValues, 5);
    CSerializer::SerializeUnsignedInt(cursor, m_uWindow);
}
bool C5i1uiMessage::DeserializeContent(CReadCursor& cursor) {
    int values[5];
    ReadInts(cursor, values, 5);
    const unsigned int window = CSerializer::DeserializeUnsignedInt(cursor);
    if (!cursor.Ok()) return false;
    memcpy(m_iValues, values, sizeof values);
    m_uWindow = window;
    return true;
}

// ---------------------------------------------------------------------------

CToolMessage::CToolMessage(int messageId, int boardNumber, int toolType, unsigned long color, float opacity,
                           unsigned long fillColor, float fillOpacity, int width)
    : CAsyncMessageBase(messageId),
      m_iBoardNumber(boardNumber),
      m_iToolType(toolType),
      m_uColor(static_cast<uint32_t>(color)),
      m_fOpacity(opacity),
      m_uFillColor(static_cast<uint32_t>(fillColor)),
      m_fFillOpacity(fillOpacity),
      m_iWidth(width) {}
void CToolMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int boardNumber, int toolType,
                          unsigned long color, float opacity, unsigned long fillColor, float fillOpacity,
                          int width) {
    StoreMessage(out, new CToolMessage(messageId, boardNumber, toolType, color, opacity, fillColor, fillOpacity,
                                       width));
}
void CToolMessage::GetToolData(int* boardNumber, int* toolType, unsigned long* color, float* opacity,
                               unsigned long* fillColor, float* fillOpacity, int* width) const {
    if (!boardNumber || !toolType || !color || !opacity || !fillColor || !fillOpacity || !width) return;
    *boardNumber = m_iBoardNumber;
    *toolType = m_iToolType;
    *color = m_uColor;
    *opacity = m_fOpacity;
    *fillColor = m_uFillColor;
    *fillOpacity = m_fFillOpacity;
    *width = m_iWidth;
}
unsigned int CToolMessage::GetContentSize() const { return 28; }
void CToolMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iBoardNumber);
    CSerializer::SerializeInt(cursor, m_iToolType);
    CSerializer::SerializeUnsignedInt(cursor, m_uColor);
    CSerializer::SerializeFloat(cursor, m_fOpacity);
    CSerializer::SerializeUnsignedInt(cursor, m_uFillColor);
    CSerializer::SerializeFloat(cursor, m_fFillOpacity);
    CSerializer::SerializeInt(cursor, m_iWidth);
}
bool CToolMessage::DeserializeContent(CReadCursor& cursor) {
    const int boardNumber = CSerializer::DeserializeInt(cursor);
    const int toolType = CSerializer::DeserializeInt(cursor);
    const uint32_t color = CSerializer::DeserializeUnsignedInt(cursor);
    const float opacity = CSerializer::DeserializeFloat(cursor);
    const uint32_t fillColor = CSerializer::DeserializeUnsignedInt(cursor);
    const float fillOpacity = CSerializer::DeserializeFloat(cursor);
    const int width = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    m_iBoardNumber = boardNumber;
    m_iToolType = toolType;
    m_uColor = color;
    m_fOpacity = opacity;
    m_uFillColor = fillColor;
    m_fFillOpacity = fillOpacity;
    m_iWidth = width;
    return true;
}

// ---------------------------------------------------------------------------

C1i1StringMessage::C1i1StringMessage(int messageId, int value, const wchar_t* text)
    : CAsyncMessageBase(messageId), m_iValue(value) {
    m_Text.SetW(text);
}
void C1i1StringMessage::CreateW(CSmartPointer<MessageIntf>* out, int messageId, int value, const wchar_t* text) {
    StoreMessage(out, new C1i1StringMessage(messageId, value, text));
}
void C1i1StringMessage::CreateA(CSmartPointer<MessageIntf>* out, int messageId, int value, const char* text) {
    C1i1StringMessage* message = new C1i1StringMessage(messageId, value, nullptr);
    message->m_Text.SetA(text);
    StoreMessage(out, message);
}
unsigned int C1i1StringMessage::GetContentSize() const {
    return 4 + static_cast<unsigned int>(CSerializer::GetStringSizeW(m_Text.GetW()));
}
void C1i1StringMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iValue);
    CSerializer::SerializeStringW(cursor, m_Text.GetW());
}
bool C1i1StringMessage::DeserializeContent(CReadCursor& cursor) {
    const int value = CSerializer::DeserializeInt(cursor);
    wchar_t* text = nullptr;
    CSerializer::DeserializeStringW(cursor, text);
    if (!cursor.Ok()) {
        delete[] text;
        m_Text.Clear();
        return false;
    }
    m_iValue = value;
    m_Text.Adopt(text);
    return true;
}

// ---------------------------------------------------------------------------

C2i1StringMessage::C2i1StringMessage(int messageId, int a, int b, const wchar_t* text)
    : CAsyncMessageBase(messageId), m_iA(a), m_iB(b) {
    m_Text.SetW(text);
}
void C2i1StringMessage::CreateW(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, const wchar_t* text) {
    StoreMessage(out, new C2i1StringMessage(messageId, a, b, text));
}
void C2i1StringMessage::CreateA(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, const char* text) {
    C2i1StringMessage* message = new C2i1StringMessage(messageId, a, b, nullptr);
    message->m_Text.SetA(text);
    StoreMessage(out, message);
}
unsigned int C2i1StringMessage::GetContentSize() const {
    return 8 + static_cast<unsigned int>(CSerializer::GetStringSizeW(m_Text.GetW()));
}
void C2i1StringMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iA);
    CSerializer::SerializeInt(cursor, m_iB);
    CSerializer::SerializeStringW(cursor, m_Text.GetW());
}
bool C2i1StringMessage::DeserializeContent(CReadCursor& cursor) {
    const int a = CSerializer::DeserializeInt(cursor);
    const int b = CSerializer::DeserializeInt(cursor);
    wchar_t* text = nullptr;
    CSerializer::DeserializeStringW(cursor, text);
    if (!cursor.Ok()) {
        delete[] text;
        m_Text.Clear();
        return false;
    }
    m_iA = a;
    m_iB = b;
    m_Text.Adopt(text);
    return true;
}

// ---------------------------------------------------------------------------

namespace {

unsigned int StringContentSize(const CVXSDKMessageText& text) {
    return static_cast<unsigned int>(CSerializer::GetStringSizeW(text.GetW()));
}

bool ReadStringContent(CReadCursor& cursor, CVXSDKMessageText& held) {
    wchar_t* text = nullptr;
    CSerializer::DeserializeStringW(cursor, text);
    held.Adopt(text);  // null after a failed read
    return cursor.Ok();
}

}  // namespace

CStringMessage::CStringMessage(int messageId, const wchar_t* text) : CAsyncMessageBase(messageId) {
    m_Text.SetW(text);
}
void CStringMessage::CreateW(CSmartPointer<MessageIntf>* out, int messageId, const wchar_t* text) {
    StoreMessage(out, new CStringMessage(messageId, text));
}
void CStringMessage::CreateA(CSmartPointer<MessageIntf>* out, int messageId, const char* text) {
    CStringMessage* message = new CStringMessage(messageId, nullptr);
    message->m_Text.SetA(text);
    StoreMessage(out, message);
}
unsigned int CStringMessage::GetContentSize() const { return StringContentSize(m_Text); }
void CStringMessage::SerializeContent(char*& cursor) const { CSerializer::SerializeStringW(cursor, m_Text.GetW()); }
bool CStringMessage::DeserializeContent(CReadCursor& cursor) { return ReadStringContent(cursor, m_Text); }

// ---------------------------------------------------------------------------

CFloatArrayMessage::CFloatArrayMessage(int messageId, const float* values, int count) : CAsyncMessageBase(messageId) {
    if (values && count > 0) m_Values.assign(values, values + count);
}
void CFloatArrayMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, const float* values, int count) {
    StoreMessage(out, new CFloatArrayMessage(messageId, values, count));
}
void CFloatArrayMessage::GetFloatArray(float* out, int capacity) const {
    const int count = GetSize();
    if (!out || count <= 0 || capacity < count) return;
    memcpy(out, m_Values.data(), static_cast<size_t>(count) * sizeof(float));
}
unsigned int CFloatArrayMessage::GetContentSize() const { return 4 + 4 * static_cast<unsigned int>(m_Values.size()); }
void CFloatArrayMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, GetSize());
    for (float value : m_Values) CSerializer::SerializeFloat(cursor, value);
}
bool CFloatArrayMessage::DeserializeContent(CReadCursor& cursor) {
    m_Values.clear();
    const int count = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    if (count <= 0) return true;
    if (static_cast<size_t>(count) > cursor.Remaining() / 4) {
        cursor.Fail();
        return false;
    }
    std::vector<float> values(static_cast<size_t>(count));
    for (float& value : values) value = CSerializer::DeserializeFloat(cursor);
    if (!cursor.Ok()) return false;
    m_Values.swap(values);
    return true;
}

// ---------------------------------------------------------------------------

CVariableIntMessage::CVariableIntMessage(int messageId, const std::vector<int>& values)
    : CAsyncMessageBase(messageId), m_Values(values) {}
void CVariableIntMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int count, ...) {
    va_list args;
    va_start(args, count);
    std::vector<int> values = CollectInts(count, args);
    va_end(args);
    StoreMessage(out, new CVariableIntMessage(messageId, values));
}
void CVariableIntMessage::GetVariableIntData(int count, ...) const {
    va_list args;
    va_start(args, count);
    HandOutInts(m_Values, count, args);
    va_end(args);
}
unsigned int CVariableIntMessage::GetContentSize() const { return IntsSize(m_Values); }
void CVariableIntMessage::SerializeContent(char*& cursor) const { WriteIntVector(cursor, m_Values); }
bool CVariableIntMessage::DeserializeContent(CReadCursor& cursor) {
    return ReadIntVector(cursor, m_Values, m_Values.size());
}

// ---------------------------------------------------------------------------

COrientDataMessage::COrientDataMessage(int messageId, const VXSDK_DISPLAY_INFO_W& info)
    : CAsyncMessageBase(messageId), m_Info(info) {}
void COrientDataMessage::CreateW(CSmartPointer<MessageIntf>* out, int messageId, const VXSDK_DISPLAY_INFO_W& info) {
    StoreMessage(out, new COrientDataMessage(messageId, info));
}
unsigned int COrientDataMessage::GetContentSize() const {
    const CDisplayName name(m_Info.szDisplayName);
    return 32 + static_cast<unsigned int>(CSerializer::GetStringSizeW(name.m_szName)) +
           kPointSize * VXSDK_MAX_ORIENT_POINTS;
}
void COrientDataMessage::SerializeContent(char*& cursor) const {
    WriteInts(cursor, m_Info.iValues, 6);
    const CDisplayName name(m_Info.szDisplayName);
    CSerializer::SerializeStringW(cursor, name.m_szName);
    CSerializer::SerializeInt(cursor, m_Info.iColumns);
    CSerializer::SerializeInt(cursor, m_Info.iRows);
    const int points = VXSDKOrientPointCount(m_Info.iColumns, m_Info.iRows);
    for (int i = 0; i < points; ++i) WritePoint(cursor, m_Info.orientPoints[i]);
    WriteZeros(cursor, kPointSize * static_cast<size_t>(VXSDK_MAX_ORIENT_POINTS - points));
}
bool COrientDataMessage::DeserializeContent(CReadCursor& cursor) {
    VXSDK_DISPLAY_INFO_W info;
    ReadInts(cursor, info.iValues, 6);
    ReadDisplayName(cursor, info.szDisplayName);
    info.iColumns = CSerializer::DeserializeInt(cursor);
    info.iRows = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    const int points = VXSDKOrientPointCount(info.iColumns, info.iRows);
    for (int i = 0; i < points; ++i) ReadPoint(cursor, info.orientPoints[i]);
    if (!cursor.Ok()) return false;
    m_Info = info;
    return true;
}

// ---------------------------------------------------------------------------

CEdgeOrientPtsMessage::CEdgeOrientPtsMessage(int messageId, int boardNumber, const CEdgeOrientPoints* points)
    : CAsyncMessageBase(messageId), m_iBoardNumber(boardNumber) {
    m_Points.CopyPoints(points);
}
void CEdgeOrientPtsMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int boardNumber,
                                   const CEdgeOrientPoints* points) {
    StoreMessage(out, new CEdgeOrientPtsMessage(messageId, boardNumber, points));
}
void CEdgeOrientPtsMessage::GetEdgeOrientData(int* boardNumber, CEdgeOrientPoints* points) const {
    if (boardNumber) *boardNumber = m_iBoardNumber;
    if (points) points->CopyPoints(&m_Points);
}
unsigned int CEdgeOrientPtsMessage::GetContentSize() const {
    uint64_t floats = 0;
    for (int g = 0; g < CEdgeOrientPoints::GRID_COUNT; ++g) {
        floats += static_cast<uint64_t>(m_Points.EffectiveRows(g)) * static_cast<uint64_t>(m_Points.EffectiveColumns(g));
    }
    return static_cast<unsigned int>(4 + 32 + 4 * floats + 16);
}
void CEdgeOrientPtsMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iBoardNumber);
    for (int g = 0; g < CEdgeOrientPoints::GRID_COUNT; ++g) {
        const int rows = m_Points.EffectiveRows(g);
        const int columns = m_Points.EffectiveColumns(g);
        CSerializer::SerializeInt(cursor, rows);
        CSerializer::SerializeInt(cursor, columns);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) CSerializer::SerializeFloat(cursor, m_Points.grids[g].ppPoints[r][c]);
        }
    }
    for (float value : m_Points.fValues) CSerializer::SerializeFloat(cursor, value);
}
bool CEdgeOrientPtsMessage::DeserializeContent(CReadCursor& cursor) {
    // The held grids go first; a failed decode leaves an empty set.
    m_Points.Clear();
    for (tagVXSDK_EDGE_GRID& grid : m_Points.grids) grid.iRows = grid.iColumns = 0;
    memset(m_Points.fValues, 0, sizeof m_Points.fValues);

    const int boardNumber = CSerializer::DeserializeInt(cursor);
    CEdgeOrientPoints read;
    read.bOwnsGrids = true;
    for (tagVXSDK_EDGE_GRID& grid : read.grids) {
        const int rows = CSerializer::DeserializeInt(cursor);
        const int columns = CSerializer::DeserializeInt(cursor);
        if (!cursor.Ok()) return false;
        if (rows < 0 || columns < 0) {
            cursor.Fail();
            return false;
        }
        const uint64_t floats = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
        if (floats > cursor.Remaining() / 4) {
            cursor.Fail();
            return false;
        }
        // A grid without values is held as none (0 x 0).
        if (floats == 0) continue;
        grid.ppPoints = new float*[static_cast<size_t>(rows)]();
        grid.iRows = rows;
        grid.iColumns = columns;
        for (int r = 0; r < rows; ++r) {
            grid.ppPoints[r] = new float[static_cast<size_t>(columns)];
            for (int c = 0; c < columns; ++c) grid.ppPoints[r][c] = CSerializer::DeserializeFloat(cursor);
        }
    }
    for (float& value : read.fValues) value = CSerializer::DeserializeFloat(cursor);
    if (!cursor.Ok()) return false;
    m_iBoardNumber = boardNumber;
    m_Points.CopyPoints(&read);
    return true;
}

// ---------------------------------------------------------------------------

CCameraTargetListsMessage::CCameraTargetListsMessage(int messageId, int boardNumber,
                                                     const std::vector<CVXSDKCameraTargetList>& lists)
    : CAsyncMessageBase(messageId), m_iBoardNumber(boardNumber), m_Lists(lists) {}
void CCameraTargetListsMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int boardNumber,
                                       const std::vector<CVXSDKCameraTargetList>& lists) {
    StoreMessage(out, new CCameraTargetListsMessage(messageId, boardNumber, lists));
}
unsigned int CCameraTargetListsMessage::GetContentSize() const {
    unsigned int size = 8;
    for (const CVXSDKCameraTargetList& list : m_Lists) size += 4 + 16 * static_cast<unsigned int>(list.GetCount());
    return size;
}
void CCameraTargetListsMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iBoardNumber);
    CSerializer::SerializeInt(cursor, static_cast<int>(m_Lists.size()));
    for (const CVXSDKCameraTargetList& list : m_Lists) {
        CSerializer::SerializeInt(cursor, list.GetCount());
        for (int i = 0; i < list.GetCount(); ++i) {
            CVXSDKCameraTarget target;
            list.GetAt(i, target);
            CSerializer::SerializeInt(cursor, target.m_iValue1);
            CSerializer::SerializeFloat(cursor, target.m_fValue2);
            CSerializer::SerializeFloat(cursor, target.m_fValue3);
            CSerializer::SerializeInt(cursor, target.m_iValue4);
        }
    }
}
bool CCameraTargetListsMessage::DeserializeContent(CReadCursor& cursor) {
    m_Lists.clear();
    const int boardNumber = CSerializer::DeserializeInt(cursor);
    const int listCount = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    const size_t lists = listCount > 0 ? static_cast<size_t>(listCount) : 0;
    // Every list takes at least its 4-byte target count.
    if (lists > cursor.Remaining() / 4) {
        cursor.Fail();
        return false;
    }
    std::vector<CVXSDKCameraTargetList> read;
    read.reserve(lists);
    for (size_t l = 0; l < lists; ++l) {
        const int targetCount = CSerializer::DeserializeInt(cursor);
        const size_t targets = targetCount > 0 ? static_cast<size_t>(targetCount) : 0;
        if (!cursor.Ok() || targets > cursor.Remaining() / 16) {
            cursor.Fail();
            m_Lists.swap(read);
            return false;
        }
        CVXSDKCameraTargetList list;
        for (size_t t = 0; t < targets; ++t) {
            const int value1 = CSerializer::DeserializeInt(cursor);
            const float value2 = CSerializer::DeserializeFloat(cursor);
            const float value3 = CSerializer::DeserializeFloat(cursor);
            const int value4 = CSerializer::DeserializeInt(cursor);
            list.Add(CVXSDKCameraTarget(value1, value2, value3, value4));
        }
        read.push_back(list);
    }
    m_Lists.swap(read);
    m_iBoardNumber = boardNumber;
    return true;
}

// ---------------------------------------------------------------------------

CMulitPointContactMessage::CMulitPointContactMessage(int messageId, const CVXSDKContactList& contacts)
    : CAsyncMessageBase(messageId), m_Contacts(contacts) {}
void CMulitPointContactMessage::Create(CSmartPointer<MessageIntf>* out, int messageId,
                                       const CVXSDKContactList& contacts) {
    StoreMessage(out, new CMulitPointContactMessage(messageId, contacts));
}
unsigned int CMulitPointContactMessage::GetContentSize() const {
    return 8 + CONTACT_RECORD_SIZE * static_cast<unsigned int>(m_Contacts.GetCount());
}
void CMulitPointContactMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_Contacts.GetCount());
    CSerializer::SerializeInt(cursor, CONTACT_RECORD_SIZE);
    for (int i = 0; i < m_Contacts.GetCount(); ++i) {
        CVXSDKContact contact;
        m_Contacts.GetAt(i, contact);
        CVXSDKWnd window;
        VXSDK_CONTACT_STATE state;
        unsigned long id;
        int data;
        float f[10];
        contact.GetContactData(window, state, id, data, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]);
        CSerializer::SerializeUnsignedInt(cursor, static_cast<unsigned int>(window.GetWindow()));
        CSerializer::SerializeInt(cursor, state);
        CSerializer::SerializeUnsignedInt(cursor, static_cast<unsigned int>(id));
        CSerializer::SerializeInt(cursor, data);
        for (float value : f) CSerializer::SerializeFloat(cursor, value);
    }
}
bool CMulitPointContactMessage::DeserializeContent(CReadCursor& cursor) {
    m_Contacts.Clear();
    const int count = CSerializer::DeserializeInt(cursor);
    const int recordSize = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    if (count <= 0) return true;
    if (recordSize <= 0 ||
        static_cast<uint64_t>(count) * static_cast<uint64_t>(recordSize) > cursor.Remaining()) {
        cursor.Fail();
        return false;
    }
    // Contacts of one message mostly share their windows: walk each window's
    // ancestors once.
    std::map<unsigned int, CVXSDKWnd> windows;
    for (int i = 0; i < count; ++i) {
        int consumed = 0;
        unsigned int handle = 0;
        int state = 0;
        unsigned int id = 0;
        int data = 0;
        float f[10] = {};
        if (recordSize >= 4) {
            handle = CSerializer::DeserializeUnsignedInt(cursor);
            consumed = 4;
        }
        if (consumed + 4 <= recordSize) {
            state = CSerializer::DeserializeInt(cursor);
            consumed += 4;
        }
        if (consumed + 4 <= recordSize) {
            id = CSerializer::DeserializeUnsignedInt(cursor);
            consumed += 4;
        }
        if (consumed + 4 <= recordSize) {
            data = CSerializer::DeserializeInt(cursor);
            consumed += 4;
        }
        for (float& value : f) {
            if (consumed + 4 > recordSize) break;
            value = CSerializer::DeserializeFloat(cursor);
            consumed += 4;
        }
        cursor.Take(static_cast<size_t>(recordSize - consumed));
        if (!cursor.Ok()) return false;
        std::map<unsigned int, CVXSDKWnd>::iterator known = windows.find(handle);
        if (known == windows.end()) {
            known = windows.emplace(handle, handle ? CVXSDKWnd(handle) : CVXSDKWnd()).first;
        }
        m_Contacts.Add(CVXSDKContact(known->second, state, id, data, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7],
                                     f[8], f[9], -1));
    }
    return true;
}

// ---------------------------------------------------------------------------

namespace {

// Smallest record on the wire: no points, an empty name.
const size_t kMinimumBoardRecord = 22 + 16 + 2 + 72 + 22;

void WritePartA(char*& cursor, const tagVXSDK_BOARD_SETTINGS& record) {
    CSerializer::SerializeInt(cursor, record.iChangeMask);
    CSerializer::SerializeInt(cursor, record.iBoardNumber);
    CSerializer::SerializeUnsignedByte(cursor, record.ucModelNumber);
    CSerializer::SerializeInt(cursor, record.iStatus);
    CSerializer::SerializeBoolean(cursor, record.bProjected);
    CSerializer::SerializeInt(cursor, record.iOrientColumns);
    CSerializer::SerializeInt(cursor, record.iOrientRows);
    const int points = VXSDKOrientPointCount(record.iOrientColumns, record.iOrientRows);
    for (int i = 0; i < points; ++i) WritePoint(cursor, record.orientPoints[i]);
    WriteInts(cursor, record.rcDisplay, 4);
    const CDisplayName name(record.szDisplayName);
    CSerializer::SerializeStringW(cursor, name.m_szName);
    WriteInts(cursor, record.penTrayStrip, 5);
    WriteInts(cursor, record.displayStrip, 5);
    WriteInts(cursor, record.customStrip, 4);
    WriteInts(cursor, record.fullScaleCalData, 4);
}

void WritePartB(char*& cursor, const tagVXSDK_BOARD_SETTINGS& record) {
    CSerializer::SerializeBoolean(cursor, record.bMouseAssistOn);
    CSerializer::SerializeInt(cursor, record.iDoHover);
    CSerializer::SerializeInt(cursor, record.iDoubleClickZoneSize);
    CSerializer::SerializeInt(cursor, record.iMouseAssistDoubleClickEdge);
    CSerializer::SerializeBoolean(cursor, record.bSwapHorizontal);
    CSerializer::SerializeBoolean(cursor, record.bSwapVertical);
    CSerializer::SerializeBoolean(cursor, record.bSwapAxis);
    CSerializer::SerializeBoolean(cursor, record.bSwapAuto);
    CSerializer::SerializeInt(cursor, record.iOrientationPrecision);
    CSerializer::SerializeBoolean(cursor, record.bGestureRecognition);
}

void ReadPartA(CReadCursor& cursor, tagVXSDK_BOARD_SETTINGS& record) {
    record.iChangeMask = CSerializer::DeserializeInt(cursor);
    record.iBoardNumber = CSerializer::DeserializeInt(cursor);
    record.ucModelNumber = CSerializer::DeserializeUnsignedByte(cursor);
    record.iStatus = CSerializer::DeserializeInt(cursor);
    record.bProjected = CSerializer::DeserializeBoolean(cursor);
    record.iOrientColumns = CSerializer::DeserializeInt(cursor);
    record.iOrientRows = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return;
    const int points = VXSDKOrientPointCount(record.iOrientColumns, record.iOrientRows);
    for (int i = 0; i < points; ++i) ReadPoint(cursor, record.orientPoints[i]);
    ReadInts(cursor, record.rcDisplay, 4);
    ReadDisplayName(cursor, record.szDisplayName);
    ReadInts(cursor, record.penTrayStrip, 5);
    ReadInts(cursor, record.displayStrip, 5);
    ReadInts(cursor, record.customStrip, 4);
    ReadInts(cursor, record.fullScaleCalData, 4);
}

void ReadPartB(CReadCursor& cursor, tagVXSDK_BOARD_SETTINGS& record) {
    const bool mouseAssistOn = CSerializer::DeserializeBoolean(cursor);
    const int doHover = CSerializer::DeserializeInt(cursor);
    const int zoneSize = CSerializer::DeserializeInt(cursor);
    const int edge = CSerializer::DeserializeInt(cursor);
    const bool swapHorizontal = CSerializer::DeserializeBoolean(cursor);
    const bool swapVertical = CSerializer::DeserializeBoolean(cursor);
    const bool swapAxis = CSerializer::DeserializeBoolean(cursor);
    const bool swapAuto = CSerializer::DeserializeBoolean(cursor);
    const int precision = CSerializer::DeserializeInt(cursor);
    const bool gestures = CSerializer::DeserializeBoolean(cursor);
    if (!cursor.Ok()) return;
    record.bMouseAssistOn = mouseAssistOn;
    record.iDoHover = doHover;
    record.iDoubleClickZoneSize = zoneSize;
    record.iMouseAssistDoubleClickEdge = edge;
    record.bSwapHorizontal = swapHorizontal;
    record.bSwapVertical = swapVertical;
    record.bSwapAxis = swapAxis;
    record.bSwapAuto = swapAuto;
    record.iOrientationPrecision = precision;
    record.bGestureRecognition = gestures;
}

}  // namespace

unsigned int CVXSDKBoardSettingsContent::GetSize(const std::list<tagVXSDK_BOARD_SETTINGS>& list) {
    unsigned int size = 4;
    for (const tagVXSDK_BOARD_SETTINGS& record : list) {
        const CDisplayName name(record.szDisplayName);
        size += RECORD_SIZE + static_cast<unsigned int>(CSerializer::GetStringSizeW(name.m_szName));
    }
    return size;
}

void CVXSDKBoardSettingsContent::Serialize(char*& cursor, const std::list<tagVXSDK_BOARD_SETTINGS>& list) {
    CSerializer::SerializeInt(cursor, static_cast<int>(list.size()));
    size_t spare = 0;
    for (const tagVXSDK_BOARD_SETTINGS& record : list) {
        WritePartA(cursor, record);
        spare += kPointSize *
                 static_cast<size_t>(VXSDK_MAX_ORIENT_POINTS -
                                     VXSDKOrientPointCount(record.iOrientColumns, record.iOrientRows));
    }
    for (const tagVXSDK_BOARD_SETTINGS& record : list) WritePartB(cursor, record);
    WriteZeros(cursor, spare);
}

bool CVXSDKBoardSettingsContent::Deserialize(CReadCursor& cursor, std::list<tagVXSDK_BOARD_SETTINGS>& list) {
    list.clear();
    const int count = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    if (count <= 0) return true;
    if (static_cast<size_t>(count) > cursor.Remaining() / kMinimumBoardRecord) {
        cursor.Fail();
        return false;
    }
    for (int i = 0; i < count; ++i) {
        tagVXSDK_BOARD_SETTINGS record;
        ReadPartA(cursor, record);
        if (!cursor.Ok()) return false;
        list.push_back(record);
    }
    for (tagVXSDK_BOARD_SETTINGS& record : list) {
        ReadPartB(cursor, record);
        if (!cursor.Ok()) return false;
    }
    return true;
}

CBoardSettingsMessage::CBoardSettingsMessage(int messageId, const std::list<tagVXSDK_BOARD_SETTINGS>* list)
    : CAsyncMessageBase(messageId) {
    if (list) m_List = *list;
}
void CBoardSettingsMessage::Create(CSmartPointer<MessageIntf>* out, int messageId,
                                   const std::list<tagVXSDK_BOARD_SETTINGS>* list) {
    StoreMessage(out, new CBoardSettingsMessage(messageId, list));
}
unsigned int CBoardSettingsMessage::GetContentSize() const { return CVXSDKBoardSettingsContent::GetSize(m_List); }
void CBoardSettingsMessage::SerializeContent(char*& cursor) const {
    CVXSDKBoardSettingsContent::Serialize(cursor, m_List);
}
bool CBoardSettingsMessage::DeserializeContent(CReadCursor& cursor) {
    return CVXSDKBoardSettingsContent::Deserialize(cursor, m_List);
}

// ---------------------------------------------------------------------------

CBuf2UCMessage::CBuf2UCMessage(int messageId, const unsigned char* bytes, int length, unsigned char a,
                               unsigned char b)
    : CAsyncMessageBase(messageId), m_pBytes(nullptr), m_iLength(0), m_ucA(a), m_ucB(b) {
    CopyBytes(bytes, length, m_pBytes, m_iLength);
}
CBuf2UCMessage::~CBuf2UCMessage() { delete[] m_pBytes; }
void CBuf2UCMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, const unsigned char* bytes, int length,
                            unsigned char a, unsigned char b) {
    StoreMessage(out, new CBuf2UCMessage(messageId, bytes, length, a, b));
}
void CBuf2UCMessage::GetBuf2UCData(unsigned char* bytes, int* size, unsigned char* a, unsigned char* b) const {
    if (HandOutBytes(m_pBytes, m_iLength, bytes, size) && a && b) {
        *a = m_ucA;
        *b = m_ucB;
    }
}
unsigned int CBuf2UCMessage::GetContentSize() const {
    return static_cast<unsigned int>(CSerializer::GetMemoryBufferSize(reinterpret_cast<const char*>(m_pBytes),
                                                                      m_iLength)) +
           4 + 2;
}
void CBuf2UCMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeMemoryBuffer(cursor, reinterpret_cast<const char*>(m_pBytes), m_iLength);
    CSerializer::SerializeInt(cursor, m_iLength);
    CSerializer::SerializeUnsignedByte(cursor, m_ucA);
    CSerializer::SerializeUnsignedByte(cursor, m_ucB);
}
bool CBuf2UCMessage::DeserializeContent(CReadCursor& cursor) {
    delete[] m_pBytes;
    m_pBytes = nullptr;
    m_iLength = 0;
    char* bytes = nullptr;
    const int length = CSerializer::DeserializeMemoryBuffer(cursor, bytes);
    const int repeated = CSerializer::DeserializeInt(cursor);
    const unsigned char a = CSerializer::DeserializeUnsignedByte(cursor);
    const unsigned char b = CSerializer::DeserializeUnsignedByte(cursor);
    if (!cursor.Ok() || !CheckRepeatedLength(length, repeated)) {
        delete[] bytes;
        return false;
    }
    m_pBytes = reinterpret_cast<unsigned char*>(bytes);
    m_iLength = repeated;
    m_ucA = a;
    m_ucB = b;
    return true;
}

// ---------------------------------------------------------------------------

C2IBufMessage::C2IBufMessage(int messageId, int a, int b, const unsigned char* bytes, int length)
    : CAsyncMessageBase(messageId), m_iA(a), m_iB(b), m_pBytes(nullptr), m_iLength(0) {
    CopyBytes(bytes, length, m_pBytes, m_iLength);
}
C2IBufMessage::~C2IBufMessage() { delete[] m_pBytes; }
void C2IBufMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int a, int b, const unsigned char* bytes,
                           int length) {
    StoreMessage(out, new C2IBufMessage(messageId, a, b, bytes, length));
}
void C2IBufMessage::Get2IBufData(int* a, int* b, unsigned char* bytes, int* size) const {
    if (!size) return;
    if (a) *a = m_iA;
    if (b) *b = m_iB;
    HandOutBytes(m_pBytes, m_iLength, bytes, size);
}
unsigned int C2IBufMessage::GetContentSize() const {
    return 8 +
           static_cast<unsigned int>(CSerializer::GetMemoryBufferSize(reinterpret_cast<const char*>(m_pBytes),
                                                                      m_iLength)) +
           4;
}
void C2IBufMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iA);
    CSerializer::SerializeInt(cursor, m_iB);
    CSerializer::SerializeMemoryBuffer(cursor, reinterpret_cast<const char*>(m_pBytes), m_iLength);
    CSerializer::SerializeInt(cursor, m_iLength);
}
bool C2IBufMessage::DeserializeContent(CReadCursor& cursor) {
    delete[] m_pBytes;
    m_pBytes = nullptr;
    m_iLength = 0;
    const int a = CSerializer::DeserializeInt(cursor);
    const int b = CSerializer::DeserializeInt(cursor);
    char* bytes = nullptr;
    const int length = CSerializer::DeserializeMemoryBuffer(cursor, bytes);
    const int repeated = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok() || !CheckRepeatedLength(length, repeated)) {
        delete[] bytes;
        return false;
    }
    m_iA = a;
    m_iB = b;
    m_pBytes = reinterpret_cast<unsigned char*>(bytes);
    m_iLength = repeated;
    return true;
}

// ---------------------------------------------------------------------------

CEmptyRequestMessage::CEmptyRequestMessage(int messageId, int responseId)
    : CBlockingRequestMessageBase(messageId, responseId) {}
void CEmptyRequestMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int responseId) {
    StoreMessage(out, new CEmptyRequestMessage(messageId, responseId));
}
unsigned int CEmptyRequestMessage::GetContentSize() const { return 0; }
void CEmptyRequestMessage::SerializeContent(char*&) const {}
bool CEmptyRequestMessage::DeserializeContent(CReadCursor&) { return true; }

// ---------------------------------------------------------------------------

CStringRequestMessage::CStringRequestMessage(int messageId, int responseId, const wchar_t* text)
    : CBlockingRequestMessageBase(messageId, responseId) {
    m_Text.SetW(text);
}
void CStringRequestMessage::CreateW(CSmartPointer<MessageIntf>* out, int messageId, int responseId,
                                    const wchar_t* text) {
    StoreMessage(out, new CStringRequestMessage(messageId, responseId, text));
}
void CStringRequestMessage::CreateA(CSmartPointer<MessageIntf>* out, int messageId, int responseId,
                                    const char* text) {
    CStringRequestMessage* message = new CStringRequestMessage(messageId, responseId, nullptr);
    message->m_Text.SetA(text);
    StoreMessage(out, message);
}
unsigned int CStringRequestMessage::GetContentSize() const { return StringContentSize(m_Text); }
void CStringRequestMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeStringW(cursor, m_Text.GetW());
}
bool CStringRequestMessage::DeserializeContent(CReadCursor& cursor) { return ReadStringContent(cursor, m_Text); }

// ---------------------------------------------------------------------------

CVariableIntRequestMessage::CVariableIntRequestMessage(int messageId, int responseId, const std::vector<int>& values)
    : CBlockingRequestMessageBase(messageId, responseId), m_Values(values) {}
void CVariableIntRequestMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int responseId, int count,
                                        ...) {
    va_list args;
    va_start(args, count);
    std::vector<int> values = CollectInts(count, args);
    va_end(args);
    StoreMessage(out, new CVariableIntRequestMessage(messageId, responseId, values));
}
void CVariableIntRequestMessage::GetVariableIntData(int count, ...) const {
    va_list args;
    va_start(args, count);
    HandOutInts(m_Values, count, args);
    va_end(args);
}
unsigned int CVariableIntRequestMessage::GetContentSize() const { return IntsSize(m_Values); }
void CVariableIntRequestMessage::SerializeContent(char*& cursor) const { WriteIntVector(cursor, m_Values); }
bool CVariableIntRequestMessage::DeserializeContent(CReadCursor& cursor) {
    return ReadIntVector(cursor, m_Values, m_Values.size());
}

// ---------------------------------------------------------------------------

CEmptyResponseMessage::CEmptyResponseMessage(int messageId, uint32_t blockingId)
    : CBlockingResponseMessageBase(messageId, blockingId) {}
void CEmptyResponseMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId) {
    StoreMessage(out, new CEmptyResponseMessage(messageId, blockingId));
}
unsigned int CEmptyResponseMessage::GetContentSize() const { return 0; }
void CEmptyResponseMessage::SerializeContent(char*&) const {}
bool CEmptyResponseMessage::DeserializeContent(CReadCursor&) { return true; }

// ---------------------------------------------------------------------------

CStringResponseMessage::CStringResponseMessage(int messageId, uint32_t blockingId, const wchar_t* text)
    : CBlockingResponseMessageBase(messageId, blockingId) {
    m_Text.SetW(text);
}
void CStringResponseMessage::CreateW(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                                     const wchar_t* text) {
    StoreMessage(out, new CStringResponseMessage(messageId, blockingId, text));
}
void CStringResponseMessage::CreateA(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                                     const char* text) {
    CStringResponseMessage* message = new CStringResponseMessage(messageId, blockingId, nullptr);
    message->m_Text.SetA(text);
    StoreMessage(out, message);
}
unsigned int CStringResponseMessage::GetContentSize() const { return StringContentSize(m_Text); }
void CStringResponseMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeStringW(cursor, m_Text.GetW());
}
bool CStringResponseMessage::DeserializeContent(CReadCursor& cursor) { return ReadStringContent(cursor, m_Text); }

// ---------------------------------------------------------------------------

CIntArrayResponseMessage::CIntArrayResponseMessage(int messageId, uint32_t blockingId, const int* values, int count)
    : CBlockingResponseMessageBase(messageId, blockingId) {
    if (values && count > 0) m_Values.assign(values, values + count);
}
void CIntArrayResponseMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                                      const int* values, int count) {
    StoreMessage(out, new CIntArrayResponseMessage(messageId, blockingId, values, count));
}
void CIntArrayResponseMessage::GetIntArray(int* out, int capacity) const {
    const int count = GetSize();
    if (!out || count <= 0 || capacity < count) return;
    memcpy(out, m_Values.data(), static_cast<size_t>(count) * sizeof(int));
}
unsigned int CIntArrayResponseMessage::GetContentSize() const { return 4 + IntsSize(m_Values); }
void CIntArrayResponseMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, GetSize());
    WriteIntVector(cursor, m_Values);
}
bool CIntArrayResponseMessage::DeserializeContent(CReadCursor& cursor) {
    m_Values.clear();
    const int count = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    if (count <= 0) return true;
    return ReadIntVector(cursor, m_Values, static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------

CVariableIntResponseMessage::CVariableIntResponseMessage(int messageId, uint32_t blockingId,
                                                         const std::vector<int>& values)
    : CBlockingResponseMessageBase(messageId, blockingId), m_Values(values) {}
void CVariableIntResponseMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                                         int count, ...) {
    va_list args;
    va_start(args, count);
    std::vector<int> values = CollectInts(count, args);
    va_end(args);
    StoreMessage(out, new CVariableIntResponseMessage(messageId, blockingId, values));
}
void CVariableIntResponseMessage::GetVariableIntData(int count, ...) const {
    va_list args;
    va_start(args, count);
    HandOutInts(m_Values, count, args);
    va_end(args);
}
unsigned int CVariableIntResponseMessage::GetContentSize() const { return IntsSize(m_Values); }
void CVariableIntResponseMessage::SerializeContent(char*& cursor) const { WriteIntVector(cursor, m_Values); }
bool CVariableIntResponseMessage::DeserializeContent(CReadCursor& cursor) {
    if (cursor.Remaining() % 4 != 0) {
        cursor.Fail();
        return false;
    }
    return ReadIntVector(cursor, m_Values, cursor.Remaining() / 4);
}

// ---------------------------------------------------------------------------

CBoardSettingsResponseMessage::CBoardSettingsResponseMessage(int messageId, uint32_t blockingId,
                                                             const std::list<tagVXSDK_BOARD_SETTINGS>* list)
    : CBlockingResponseMessageBase(messageId, blockingId) {
    if (list) m_List = *list;
}
void CBoardSettingsResponseMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                                           const std::list<tagVXSDK_BOARD_SETTINGS>* list) {
    StoreMessage(out, new CBoardSettingsResponseMessage(messageId, blockingId, list));
}
unsigned int CBoardSettingsResponseMessage::GetContentSize() const {
    return CVXSDKBoardSettingsContent::GetSize(m_List);
}
void CBoardSettingsResponseMessage::SerializeContent(char*& cursor) const {
    CVXSDKBoardSettingsContent::Serialize(cursor, m_List);
}
bool CBoardSettingsResponseMessage::DeserializeContent(CReadCursor& cursor) {
    return CVXSDKBoardSettingsContent::Deserialize(cursor, m_List);
}
