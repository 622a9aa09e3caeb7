/*
 * Builds the engine's messages and turns their content into bytes and back. The Create functions
 * allocate a message and pass it to VXSDKStoreMessage, which hands it to the caller's smart
 * pointer. For sending, GetContentSize gives the number of bytes SerializeContent will write, so
 * the two must change together. For receiving, DeserializeContent reads the fields in the same
 * order through a cursor that records failure, and counts from the wire are tested against the
 * remaining bytes before memory is allocated for them. What a message holds after a failed read
 * differs by type and is noted there.
 */
#include "VXSDKMessages.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <map>
#include <type_traits>

#include "StringUtils.h"

namespace {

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
    // The length must be at least 1, because the terminator is always written. With length 4,
    // "abcdef" becomes "abc".
    int i = 0;
    if (text) {
        for (; i < length - 1 && text[i]; ++i) destination[i] = text[i];
    }
    destination[i] = 0;
}

// The display name of a record, terminated within its 32 characters.
struct CDisplayName {
    // The size calculation and the writing both go through this copy, so they agree on the length
    // even when the record's name fills its array without a terminator.
    explicit CDisplayName(const wchar_t* name) { VXSDKCopyDisplayName(m_szName, name); }
    wchar_t m_szName[VXSDK_DISPLAY_NAME_LENGTH];
};

// Reads a string and keeps at most its first 31 characters in `name`.
void ReadDisplayName(CReadCursor& cursor, wchar_t* name) {
    // The whole string is taken from the cursor before it is shortened, so the next field is found
    // at the right place after an overlong name.
    wchar_t* text = nullptr;
    CSerializer::DeserializeStringW(cursor, text);
    VXSDKCopyDisplayName(name, text);
    delete[] text;
}

// Field visitors: the same walk over a structure's fields writes it or reads
// it, so the two sides cannot disagree on the wire order.
struct CFieldWriter {
    // A reference to the caller's cursor, so each written field moves the position the caller goes
    // on with.
    char*& cursor;
    template <class T>
    void operator()(const T& value) const {
        CVXSDKField::Write(cursor, value);
    }
};

// The counterpart of CFieldWriter; a field added to a Visit function is read and written by that
// one change.
struct CFieldReader {
    CReadCursor& cursor;
    template <class T>
    void operator()(T& value) const {
        CVXSDKField::Read(cursor, value);
    }
};

// Calls `visit` with each field in turn.
template <class Visit, class... Fields>
void VisitEach(const Visit& visit, Fields&... fields) {
    (visit(fields), ...);
}

// The four values of an orientation point.
template <class Point, class Visit>
void VisitPoint(Point& point, const Visit& visit) {
    // The fold in VisitEach runs left to right, so this argument order is the wire order.
    VisitEach(visit, point.iValue1, point.iValue2, point.iValue3, point.iValue4);
}

void WritePoint(char*& cursor, const tagVXSDK_ORIENT_PTS& point) { VisitPoint(point, CFieldWriter{cursor}); }
void ReadPoint(CReadCursor& cursor, tagVXSDK_ORIENT_PTS& point) { VisitPoint(point, CFieldReader{cursor}); }

void WriteInts(char*& cursor, const int* values, int count) {
    for (int i = 0; i < count; ++i) CSerializer::SerializeInt(cursor, values[i]);
}

void ReadInts(CReadCursor& cursor, int* values, int count) {
    for (int i = 0; i < count; ++i) values[i] = CSerializer::DeserializeInt(cursor);
}

// Fills the room of unused points, so that the bytes written match the announced content size.
void WriteZeros(char*& cursor, size_t count) {
    memset(cursor, 0, count);
    cursor += count;
}

// Four values of 4 bytes, as VisitPoint writes them. The content sizes and the zero padding rest
// on it.
const unsigned int kPointSize = 16;

// Variadic int list of a factory.
std::vector<int> CollectInts(int count, va_list args) {
    // The caller does va_start and va_end. The count must match the ints really passed, since
    // va_arg cannot check it; 0 or less gives an empty list.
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
    // It is all or nothing: with three values held, asking for two writes none.
    if (count <= 0 || count != static_cast<int>(values.size())) return;
    for (int i = 0; i < count; ++i) {
        int* out = va_arg(args, int*);
        // A null pointer skips its value but still uses up its argument, so the later values keep
        // their places.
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
    // Tested before the vector is allocated, so a huge count in a short message fails here instead
    // of asking for memory.
    if (!cursor.CountFits(count, 4)) return false;
    std::vector<int> read(count);
    for (size_t i = 0; i < count; ++i) read[i] = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    values.swap(read);
    return true;
}

// Copies held bytes into a new[] array owned by a buffer message. A null
// pointer or a length of 0 or below holds nothing and the length 0.
void CopyBytes(const unsigned char* bytes, int length, unsigned char*& held, int& heldLength) {
    // Set first, so that the early return also leaves the members defined.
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
    // Passing no buffer, or a size of 0, asks for the length. With 10 bytes held, a size of 16
    // copies 10 and leaves 16 in place; a size of 4 copies nothing and also leaves the size alone.
    // A caller that needs the exact length must ask for it first.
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
    // An empty buffer may report a negative length; it counts as 0 and so matches a repeated 0.
    const int own = bufferLength > 0 ? bufferLength : 0;
    return own == repeated;
}

}  // namespace

// Takes over a freshly allocated message, so callers must not use or delete it afterwards.
void VXSDKStoreMessage(CSmartPointer<MessageIntf>* out, MessageIntf* message) {
    if (out) {
        *out = message;
    } else {
        // Without a receiver, the temporary smart pointer releases the message at the end of this
        // block; otherwise it would leak.
        CSmartPointer<MessageIntf> drop(message);
    }
}

// ---------------------------------------------------------------------------

void CVXSDKMessageText::SetW(const wchar_t* text) {
    // Copied before Clear, so the text passed in may be the one held now.
    wchar_t* copy = CopyWide(text);
    Clear();
    m_pWide = copy;
}

void CVXSDKMessageText::SetA(const char* text) {
    // Stored as wide text, the form that is serialized. The conversion comes before Clear for the
    // same reason as in SetW.
    wchar_t* wide = nullptr;
    MultiByteToUnicode(text, wide);
    Clear();
    m_pWide = wide;
}

// Takes ownership without copying: the text must come from new[] and must not be the one already
// held, which Clear frees.
void CVXSDKMessageText::Adopt(wchar_t* text) {
    Clear();
    m_pWide = text;
}

void CVXSDKMessageText::Clear() {
    // The narrow text is derived from the wide one, so both go together; a leftover narrow copy
    // would make GetA return the old text.
    delete[] m_pWide;
    m_pWide = nullptr;
    delete[] m_pNarrow;
    m_pNarrow = nullptr;
}

const char* CVXSDKMessageText::GetA() {
    // Converted on first use and kept, so the pointer is valid until the text is changed. Without
    // a text the result is null.
    if (!m_pNarrow && m_pWide) UnicodeToMultiByte(m_pWide, m_pNarrow);
    return m_pNarrow;
}

// ---------------------------------------------------------------------------

void C2i1bStringMessage::Get2i1bStringDataW(int* a, int* b, int* c, bool* flag, wchar_t* text, int length) {
    // The buffer is tested before GetAll, so a call without room for the text leaves the other
    // outputs alone. A message without a text gives an empty string.
    if (!text || length < 1 || !GetAll(a, b, c, flag)) return;
    CopyTruncated(text, m_Text.GetW(), length);
}
void C2i1bStringMessage::Get2i1bStringDataA(int* a, int* b, int* c, bool* flag, char* text, int length) {
    if (!text || length < 1 || !GetAll(a, b, c, flag)) return;
    // The length counts narrow characters here, after the conversion made by GetA.
    CopyTruncated(text, m_Text.GetA(), length);
}

// ---------------------------------------------------------------------------

CFloatArrayMessage::CFloatArrayMessage(int messageId, const float* values, int count) : CAsyncMessageBase(messageId) {
    // A null pointer or a count of 0 or less makes an empty array.
    if (values && count > 0) m_Values.assign(values, values + count);
}
void CFloatArrayMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, const float* values, int count) {
    VXSDKStoreMessage(out, new CFloatArrayMessage(messageId, values, count));
}
// Copies the whole array or nothing; capacity counts floats, not bytes. The caller learns the
// needed number from GetSize.
void CFloatArrayMessage::GetFloatArray(float* out, int capacity) const {
    const int count = GetSize();
    if (!out || count <= 0 || capacity < count) return;
    memcpy(out, m_Values.data(), static_cast<size_t>(count) * sizeof(float));
}
// The count takes 4 bytes and each float 4: three floats make 16.
unsigned int CFloatArrayMessage::GetContentSize() const { return 4 + 4 * static_cast<unsigned int>(m_Values.size()); }
void CFloatArrayMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, GetSize());
    for (float value : m_Values) CSerializer::SerializeFloat(cursor, value);
}
bool CFloatArrayMessage::DeserializeContent(CReadCursor& cursor) {
    // Emptied first, so a failed read leaves no old values behind.
    m_Values.clear();
    const int count = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    // A negative count is accepted like 0 and gives an empty array.
    if (count <= 0) return true;
    // Must stay ahead of the allocation, which takes its size from the wire.
    if (!cursor.CountFits(static_cast<uint64_t>(count), 4)) return false;
    std::vector<float> values(static_cast<size_t>(count));
    for (float& value : values) value = CSerializer::DeserializeFloat(cursor);
    if (!cursor.Ok()) return false;
    m_Values.swap(values);
    return true;
}

// ---------------------------------------------------------------------------

COrientDataMessage::COrientDataMessage(int messageId, const VXSDK_DISPLAY_INFO_W& info)
    : CAsyncMessageBase(messageId), m_Info(info) {}
void COrientDataMessage::CreateW(CSmartPointer<MessageIntf>* out, int messageId, const VXSDK_DISPLAY_INFO_W& info) {
    VXSDKStoreMessage(out, new COrientDataMessage(messageId, info));
}
// 32 is six values plus columns and rows at 4 bytes each. Points are counted at their maximum
// whatever the grid, matching the padding written by SerializeContent.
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
    // The count must not exceed VXSDK_MAX_ORIENT_POINTS: the rest is a difference cast to an
    // unsigned type, so a negative one would become a huge padding.
    const int points = VXSDKOrientPointCount(m_Info.iColumns, m_Info.iRows);
    for (int i = 0; i < points; ++i) WritePoint(cursor, m_Info.orientPoints[i]);
    WriteZeros(cursor, kPointSize * static_cast<size_t>(VXSDK_MAX_ORIENT_POINTS - points));
}
bool COrientDataMessage::DeserializeContent(CReadCursor& cursor) {
    // Filled aside and assigned at the end, so a failed read leaves the held record unchanged.
    VXSDK_DISPLAY_INFO_W info;
    ReadInts(cursor, info.iValues, 6);
    ReadDisplayName(cursor, info.szDisplayName);
    info.iColumns = CSerializer::DeserializeInt(cursor);
    info.iRows = CSerializer::DeserializeInt(cursor);
    // Columns and rows decide how many points are read, so they are not used until the cursor is
    // known to be good.
    if (!cursor.Ok()) return false;
    const int points = VXSDKOrientPointCount(info.iColumns, info.iRows);
    // Reads just the points the grid uses; the padding behind them stays unread.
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
    VXSDKStoreMessage(out, new CEdgeOrientPtsMessage(messageId, boardNumber, points));
}
// Either output may be null when the caller does not want it.
void CEdgeOrientPtsMessage::GetEdgeOrientData(int* boardNumber, CEdgeOrientPoints* points) const {
    if (boardNumber) *boardNumber = m_iBoardNumber;
    if (points) points->CopyPoints(&m_Points);
}
unsigned int CEdgeOrientPtsMessage::GetContentSize() const {
    // Summed in 64 bits, so the products of rows and columns do not overflow while they are added
    // up.
    uint64_t floats = 0;
    for (int g = 0; g < CEdgeOrientPoints::GRID_COUNT; ++g) {
        floats += static_cast<uint64_t>(m_Points.EffectiveRows(g)) * static_cast<uint64_t>(m_Points.EffectiveColumns(g));
    }
    // 4 for the board number, 32 for the rows and columns of four grids, 16 for four closing
    // values. With one 2 x 3 grid and the others empty this is 4 + 32 + 24 + 16 = 76. Another
    // GRID_COUNT would need another constant.
    return static_cast<unsigned int>(4 + 32 + 4 * floats + 16);
}
void CEdgeOrientPtsMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iBoardNumber);
    for (int g = 0; g < CEdgeOrientPoints::GRID_COUNT; ++g) {
        // The effective sizes are also what GetContentSize multiplies; using iRows and iColumns
        // here could write a different number of bytes.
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
    // Sizes and closing values are reset as well, so that a failed decode shows 0 x 0 grids and
    // zeros. The board number keeps its old value until the end.
    for (tagVXSDK_EDGE_GRID& grid : m_Points.grids) grid.iRows = grid.iColumns = 0;
    memset(m_Points.fValues, 0, sizeof m_Points.fValues);

    const int boardNumber = CSerializer::DeserializeInt(cursor);
    // The grids are built in this local set and reach the message when everything has been read.
    CEdgeOrientPoints read;
    read.bOwnsGrids = true;
    for (tagVXSDK_EDGE_GRID& grid : read.grids) {
        const int rows = CSerializer::DeserializeInt(cursor);
        const int columns = CSerializer::DeserializeInt(cursor);
        if (!cursor.Ok()) return false;
        // Tested before the product: a negative size cast to an unsigned type would become a huge
        // number.
        if (rows < 0 || columns < 0) {
            cursor.Fail();
            return false;
        }
        // The 64-bit product matters: 65536 x 65536 is 4294967296, which would wrap to 0 in 32
        // bits and pass the next test.
        const uint64_t floats = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
        if (!cursor.CountFits(floats, 4)) return false;
        // A grid without values is held as none (0 x 0).
        if (floats == 0) continue;
        // The trailing parentheses set the row pointers to null, so rows not yet allocated hold no
        // stray address.
        grid.ppPoints = new float*[static_cast<size_t>(rows)]();
        grid.iRows = rows;
        grid.iColumns = columns;
        for (int r = 0; r < rows; ++r) {
            grid.ppPoints[r] = new float[static_cast<size_t>(columns)];
            // Single reads need no test, as the room for the whole grid was checked above.
            for (int c = 0; c < columns; ++c) grid.ppPoints[r][c] = CSerializer::DeserializeFloat(cursor);
        }
    }
    for (float& value : read.fValues) value = CSerializer::DeserializeFloat(cursor);
    // One test covers the closing values, which lie outside the grid checks.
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
    VXSDKStoreMessage(out, new CCameraTargetListsMessage(messageId, boardNumber, lists));
}
unsigned int CCameraTargetListsMessage::GetContentSize() const {
    // 8 bytes for board number and list count, then 4 per list and 16 per target. Lists of 1 and 3
    // targets give 8 + 20 + 52 = 80.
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
            // Int, float, float, int: these are the 16 bytes per target that GetContentSize and
            // the reader count with.
            CSerializer::SerializeInt(cursor, target.m_iValue1);
            CSerializer::SerializeFloat(cursor, target.m_fValue2);
            CSerializer::SerializeFloat(cursor, target.m_fValue3);
            CSerializer::SerializeInt(cursor, target.m_iValue4);
        }
    }
}
bool CCameraTargetListsMessage::DeserializeContent(CReadCursor& cursor) {
    // The old lists go at once, while the board number is replaced only after a complete read.
    m_Lists.clear();
    const int boardNumber = CSerializer::DeserializeInt(cursor);
    const int listCount = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    // A negative list count is read as no lists, as is a negative target count below.
    const size_t lists = listCount > 0 ? static_cast<size_t>(listCount) : 0;
    // Every list takes at least its 4-byte target count.
    if (!cursor.CountFits(lists, 4)) return false;
    std::vector<CVXSDKCameraTargetList> read;
    read.reserve(lists);
    for (size_t l = 0; l < lists; ++l) {
        const int targetCount = CSerializer::DeserializeInt(cursor);
        const size_t targets = targetCount > 0 ? static_cast<size_t>(targetCount) : 0;
        if (!cursor.CountFits(targets, 16)) {
            // A target count that does not fit ends the read, but the lists completed before it
            // are kept in the message. The caller must go by the false result, not by the lists
            // being empty.
            m_Lists.swap(read);
            return false;
        }
        CVXSDKCameraTargetList list;
        // No test inside the loop, as all targets of this list were found to fit.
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
    VXSDKStoreMessage(out, new CMulitPointContactMessage(messageId, contacts));
}
unsigned int CMulitPointContactMessage::GetContentSize() const {
    // 8 bytes for the contact count and the record size that go before the records.
    return 8 + CONTACT_RECORD_SIZE * static_cast<unsigned int>(m_Contacts.GetCount());
}
void CMulitPointContactMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_Contacts.GetCount());
    // Sent along so that a reader can step over records longer or shorter than its own. The loop
    // below writes 14 values of 4 bytes, so CONTACT_RECORD_SIZE must be 56 and must grow with any
    // added field.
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
        // Window and contact ids are cut to 32 bits for the wire.
        CSerializer::SerializeUnsignedInt(cursor, static_cast<unsigned int>(window.GetWindow()));
        CSerializer::SerializeInt(cursor, state);
        CSerializer::SerializeUnsignedInt(cursor, static_cast<unsigned int>(id));
        CSerializer::SerializeInt(cursor, data);
        for (float value : f) CSerializer::SerializeFloat(cursor, value);
    }
}
bool CMulitPointContactMessage::DeserializeContent(CReadCursor& cursor) {
    // Contacts are added straight to the held list, so a record that fails midway leaves the
    // earlier ones in it.
    m_Contacts.Clear();
    const int count = CSerializer::DeserializeInt(cursor);
    const int recordSize = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    if (count <= 0) return true;
    // Marked as failed before the size is cast to an unsigned type, where a negative one would
    // look huge.
    if (recordSize <= 0) cursor.Fail();
    if (!cursor.CountFits(static_cast<uint64_t>(count), static_cast<size_t>(recordSize))) return false;
    // Contacts of one message mostly share their windows: walk each window's
    // ancestors once.
    std::map<unsigned int, CVXSDKWnd> windows;
    for (int i = 0; i < count; ++i) {
        // Counts the bytes read of this record, so that fields are taken only while they fit. With
        // a record size of 20, the four leading values and f[0] are read and the other floats stay
        // 0.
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
            // The same test as above, in a loop: the first float that does not fit ends the
            // record's known fields.
            if (consumed + 4 > recordSize) break;
            value = CSerializer::DeserializeFloat(cursor);
            consumed += 4;
        }
        // Skips what is left, so the next record starts on its boundary. A record of 60 bytes has
        // 4 to skip after the 56 known ones; one of 18 has 2 after its four leading values.
        cursor.Take(static_cast<size_t>(recordSize - consumed));
        if (!cursor.Ok()) return false;
        std::map<unsigned int, CVXSDKWnd>::iterator known = windows.find(handle);
        if (known == windows.end()) {
            // Built once per handle and reused for later contacts with the same one. Handle 0
            // means no window and gets a default-constructed object.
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

// Part A of a board record up to its grid counts.
template <class Record, class Visit>
void VisitPartAHead(Record& record, const Visit& visit) {
    // 22 bytes: five ints and two single-byte fields. This is the first term of
    // kMinimumBoardRecord, which must follow any field added here.
    VisitEach(visit, record.iChangeMask, record.iBoardNumber, record.ucModelNumber, record.iStatus, record.bProjected,
              record.iOrientColumns, record.iOrientRows);
}

// Part B of a board record.
template <class Record, class Visit>
void VisitPartB(Record& record, const Visit& visit) {
    // Again 22 bytes, four ints and six single-byte fields, the last term of kMinimumBoardRecord.
    VisitEach(visit, record.bMouseAssistOn, record.iDoHover, record.iDoubleClickZoneSize,
              record.iMouseAssistDoubleClickEdge, record.bSwapHorizontal, record.bSwapVertical, record.bSwapAxis,
              record.bSwapAuto, record.iOrientationPrecision, record.bGestureRecognition);
}

void WritePartA(char*& cursor, const tagVXSDK_BOARD_SETTINGS& record) {
    VisitPartAHead(record, CFieldWriter{cursor});
    // The head ends with columns and rows, so the reader knows the number of points before it
    // meets the first one.
    const int points = VXSDKOrientPointCount(record.iOrientColumns, record.iOrientRows);
    for (int i = 0; i < points; ++i) WritePoint(cursor, record.orientPoints[i]);
    WriteInts(cursor, record.rcDisplay, 4);
    const CDisplayName name(record.szDisplayName);
    CSerializer::SerializeStringW(cursor, name.m_szName);
    // These four strips hold 5 + 5 + 4 + 4 = 18 ints, the 72 in kMinimumBoardRecord; the display
    // rectangle before the name is the 16.
    WriteInts(cursor, record.penTrayStrip, 5);
    WriteInts(cursor, record.displayStrip, 5);
    WriteInts(cursor, record.customStrip, 4);
    WriteInts(cursor, record.fullScaleCalData, 4);
}

void ReadPartA(CReadCursor& cursor, tagVXSDK_BOARD_SETTINGS& record) {
    VisitPartAHead(record, CFieldReader{cursor});
    // Stops before columns and rows from a failed read are used as the number of points.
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

void WritePartB(char*& cursor, const tagVXSDK_BOARD_SETTINGS& record) { VisitPartB(record, CFieldWriter{cursor}); }

// Part B changes the record only when it was read completely.
void ReadPartB(CReadCursor& cursor, tagVXSDK_BOARD_SETTINGS& record) {
    // The visitor writes directly into the fields, so it works on a copy; a read that breaks off
    // would otherwise leave a mix of new and old fields.
    tagVXSDK_BOARD_SETTINGS read = record;
    VisitPartB(read, CFieldReader{cursor});
    if (cursor.Ok()) record = read;
}

}  // namespace

// RECORD_SIZE has to cover both parts with the maximum number of points, since Serialize makes up
// for unused ones with zeros. Only the name varies in length and is added per record.
unsigned int CVXSDKBoardSettingsContent::GetSize(const std::list<tagVXSDK_BOARD_SETTINGS>& list) {
    unsigned int size = 4;
    for (const tagVXSDK_BOARD_SETTINGS& record : list) {
        const CDisplayName name(record.szDisplayName);
        size += RECORD_SIZE + static_cast<unsigned int>(CSerializer::GetStringSizeW(name.m_szName));
    }
    return size;
}

void CVXSDKBoardSettingsContent::Serialize(char*& cursor, const std::list<tagVXSDK_BOARD_SETTINGS>& list) {
    // The order is the count, part A of every record, part B of every record, then the padding of
    // all records together.
    CSerializer::SerializeInt(cursor, static_cast<int>(list.size()));
    size_t spare = 0;
    for (const tagVXSDK_BOARD_SETTINGS& record : list) {
        WritePartA(cursor, record);
        // A record with 9 points adds 16 times (VXSDK_MAX_ORIENT_POINTS - 9) bytes. Collected here
        // and written at the end, because part A must stay free of gaps for the reader.
        spare += kPointSize *
                 static_cast<size_t>(VXSDK_MAX_ORIENT_POINTS -
                                     VXSDKOrientPointCount(record.iOrientColumns, record.iOrientRows));
    }
    // A second pass over the same list: part B has no board number of its own and is matched to
    // part A by position.
    for (const tagVXSDK_BOARD_SETTINGS& record : list) WritePartB(cursor, record);
    WriteZeros(cursor, spare);
}

bool CVXSDKBoardSettingsContent::Deserialize(CReadCursor& cursor, std::list<tagVXSDK_BOARD_SETTINGS>& list) {
    // Works directly on the caller's list, so after a false result it may hold some records, or
    // records that lack their part B.
    list.clear();
    const int count = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    if (count <= 0) return true;
    // The minimum is 22 + 16 + 2 + 72 + 22 = 134 bytes, so a count of 1000 is refused when fewer
    // than 134000 bytes remain.
    if (!cursor.CountFits(static_cast<uint64_t>(count), kMinimumBoardRecord)) return false;
    for (int i = 0; i < count; ++i) {
        tagVXSDK_BOARD_SETTINGS record;
        ReadPartA(cursor, record);
        if (!cursor.Ok()) return false;
        list.push_back(record);
    }
    // Begins only after every part A has been read, following the two passes of Serialize.
    for (tagVXSDK_BOARD_SETTINGS& record : list) {
        ReadPartB(cursor, record);
        if (!cursor.Ok()) return false;
    }
    // The zeros at the end are left unread.
    return true;
}

// ---------------------------------------------------------------------------

CBuf2UCMessage::CBuf2UCMessage(int messageId, const unsigned char* bytes, int length, unsigned char a,
                               unsigned char b)
    : CAsyncMessageBase(messageId), m_pBytes(nullptr), m_iLength(0), m_ucA(a), m_ucB(b) {
    // The message keeps its own copy, so the caller's bytes need not outlive the call.
    CopyBytes(bytes, length, m_pBytes, m_iLength);
}
// The bytes come from CopyBytes or from the deserializer, and the message owns them in both cases.
CBuf2UCMessage::~CBuf2UCMessage() { delete[] m_pBytes; }
void CBuf2UCMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, const unsigned char* bytes, int length,
                            unsigned char a, unsigned char b) {
    VXSDKStoreMessage(out, new CBuf2UCMessage(messageId, bytes, length, a, b));
}
void CBuf2UCMessage::GetBuf2UCData(unsigned char* bytes, int* size, unsigned char* a, unsigned char* b) const {
    // The two extra values are handed out only together with the bytes, and only when both
    // pointers are given. A call that asks for the length gets neither.
    if (HandOutBytes(m_pBytes, m_iLength, bytes, size) && a && b) {
        *a = m_ucA;
        *b = m_ucB;
    }
}
unsigned int CBuf2UCMessage::GetContentSize() const {
    // The buffer in its wire form, then 4 for the repeated length and 2 for the two single bytes.
    return static_cast<unsigned int>(CSerializer::GetMemoryBufferSize(reinterpret_cast<const char*>(m_pBytes),
                                                                      m_iLength)) +
           4 + 2;
}
void CBuf2UCMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeMemoryBuffer(cursor, reinterpret_cast<const char*>(m_pBytes), m_iLength);
    // The length is sent again after the buffer; the reader refuses the message when the two
    // differ.
    CSerializer::SerializeInt(cursor, m_iLength);
    CSerializer::SerializeUnsignedByte(cursor, m_ucA);
    CSerializer::SerializeUnsignedByte(cursor, m_ucB);
}
bool CBuf2UCMessage::DeserializeContent(CReadCursor& cursor) {
    // The old bytes are freed first, so a failed read leaves an empty buffer, while the two extra
    // values keep their old content.
    delete[] m_pBytes;
    m_pBytes = nullptr;
    m_iLength = 0;
    char* bytes = nullptr;
    const int length = CSerializer::DeserializeMemoryBuffer(cursor, bytes);
    const int repeated = CSerializer::DeserializeInt(cursor);
    const unsigned char a = CSerializer::DeserializeUnsignedByte(cursor);
    const unsigned char b = CSerializer::DeserializeUnsignedByte(cursor);
    // Everything is read before this one test. The new bytes do not belong to the message yet, so
    // they must be freed here.
    if (!cursor.Ok() || !CheckRepeatedLength(length, repeated)) {
        delete[] bytes;
        return false;
    }
    m_pBytes = reinterpret_cast<unsigned char*>(bytes);
    // Takes the repeated length, which is 0 for an empty buffer, where the buffer's own length may
    // be negative.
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
    VXSDKStoreMessage(out, new C2IBufMessage(messageId, a, b, bytes, length));
}
void C2IBufMessage::Get2IBufData(int* a, int* b, unsigned char* bytes, int* size) const {
    // Without a size nothing is handed out at all. With one, the two ints are delivered even if
    // the call just asks for the length or the buffer is too small, unlike in CBuf2UCMessage.
    if (!size) return;
    if (a) *a = m_iA;
    if (b) *b = m_iB;
    HandOutBytes(m_pBytes, m_iLength, bytes, size);
}
unsigned int C2IBufMessage::GetContentSize() const {
    // 8 for the two ints in front and 4 for the repeated length behind the buffer.
    return 8 +
           static_cast<unsigned int>(CSerializer::GetMemoryBufferSize(reinterpret_cast<const char*>(m_pBytes),
                                                                      m_iLength)) +
           4;
}
void C2IBufMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iA);
    CSerializer::SerializeInt(cursor, m_iB);
    // Buffer and repeated length follow the ints; the reader relies on this order.
    CSerializer::SerializeMemoryBuffer(cursor, reinterpret_cast<const char*>(m_pBytes), m_iLength);
    CSerializer::SerializeInt(cursor, m_iLength);
}
bool C2IBufMessage::DeserializeContent(CReadCursor& cursor) {
    // As in CBuf2UCMessage, a failed read leaves no bytes, and the two ints change only on
    // success.
    delete[] m_pBytes;
    m_pBytes = nullptr;
    m_iLength = 0;
    const int a = CSerializer::DeserializeInt(cursor);
    const int b = CSerializer::DeserializeInt(cursor);
    char* bytes = nullptr;
    const int length = CSerializer::DeserializeMemoryBuffer(cursor, bytes);
    const int repeated = CSerializer::DeserializeInt(cursor);
    // Both tests must pass before ownership moves to the message; until then the bytes are freed
    // here.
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

CIntArrayResponseMessage::CIntArrayResponseMessage(int messageId, uint32_t blockingId, const int* values, int count)
    : CBlockingResponseMessageBase(messageId, blockingId) {
    if (values && count > 0) m_Values.assign(values, values + count);
}
void CIntArrayResponseMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                                      const int* values, int count) {
    VXSDKStoreMessage(out, new CIntArrayResponseMessage(messageId, blockingId, values, count));
}
// All values or none, with capacity counted in ints; a buffer that is too small is left untouched.
void CIntArrayResponseMessage::GetIntArray(int* out, int capacity) const {
    const int count = GetSize();
    if (!out || count <= 0 || capacity < count) return;
    memcpy(out, m_Values.data(), static_cast<size_t>(count) * sizeof(int));
}
// Unlike the variable int messages, this one sends its count, hence the extra 4 bytes.
unsigned int CIntArrayResponseMessage::GetContentSize() const { return 4 + IntsSize(m_Values); }
void CIntArrayResponseMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, GetSize());
    WriteIntVector(cursor, m_Values);
}
bool CIntArrayResponseMessage::DeserializeContent(CReadCursor& cursor) {
    // ReadIntVector keeps the old values when it fails, so they are cleared here to leave an empty
    // array in that case.
    m_Values.clear();
    const int count = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    if (count <= 0) return true;
    return ReadIntVector(cursor, m_Values, static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------
// The shapes shared by the bases, and their instances.

template <class Base, class... Ids>
void TVXSDKEmptyMessage<Base, Ids...>::Create(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids) {
    // Ids stands for what the base needs besides the message id: nothing for an asynchronous
    // message, an int for a request, a uint32_t for a response. The other templates below use it
    // in the same way.
    VXSDKStoreMessage(out, new TVXSDKEmptyMessage(messageId, ids...));
}
template <class Base, class... Ids>
unsigned int TVXSDKEmptyMessage<Base, Ids...>::GetContentSize() const {
    return 0;
}
template <class Base, class... Ids>
void TVXSDKEmptyMessage<Base, Ids...>::SerializeContent(char*&) const {}
template <class Base, class... Ids>
bool TVXSDKEmptyMessage<Base, Ids...>::DeserializeContent(CReadCursor&) {
    // There is nothing to read, so this succeeds without touching the cursor.
    return true;
}

// The template bodies are in a source file, so other files can link only against the instances
// listed here. A new base or Ids combination needs its own line.
template class TVXSDKEmptyMessage<CAsyncMessageBase>;
template class TVXSDKEmptyMessage<CBlockingRequestMessageBase, int>;
template class TVXSDKEmptyMessage<CBlockingResponseMessageBase, uint32_t>;

template <class Base, class... Ids>
void TVXSDKStringMessage<Base, Ids...>::CreateW(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids,
                                                const wchar_t* text) {
    VXSDKStoreMessage(out, new TVXSDKStringMessage(messageId, ids..., text));
}
template <class Base, class... Ids>
void TVXSDKStringMessage<Base, Ids...>::CreateA(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids,
                                                const char* text) {
    // The constructor takes wide text, so the message starts without one and SetA converts the
    // narrow text into it.
    TVXSDKStringMessage* message = new TVXSDKStringMessage(messageId, ids..., nullptr);
    message->m_Text.SetA(text);
    VXSDKStoreMessage(out, message);
}
template <class Base, class... Ids>
unsigned int TVXSDKStringMessage<Base, Ids...>::GetContentSize() const {
    // Measured on the wide text, also for messages made by CreateA.
    return static_cast<unsigned int>(CSerializer::GetStringSizeW(m_Text.GetW()));
}
template <class Base, class... Ids>
void TVXSDKStringMessage<Base, Ids...>::SerializeContent(char*& cursor) const {
    CSerializer::SerializeStringW(cursor, m_Text.GetW());
}
template <class Base, class... Ids>
bool TVXSDKStringMessage<Base, Ids...>::DeserializeContent(CReadCursor& cursor) {
    wchar_t* text = nullptr;
    CSerializer::DeserializeStringW(cursor, text);
    // The message becomes the owner of the text, so it must not be deleted here. The old text goes
    // even if the read failed.
    m_Text.Adopt(text);  // null after a failed read
    return cursor.Ok();
}

template class TVXSDKStringMessage<CAsyncMessageBase>;
template class TVXSDKStringMessage<CBlockingRequestMessageBase, int>;
template class TVXSDKStringMessage<CBlockingResponseMessageBase, uint32_t>;

template <class Base, class... Ids>
void TVXSDKVariableIntMessage<Base, Ids...>::Create(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids,
                                                    int count, ...) {
    va_list args;
    // The count is the last named parameter, as va_start requires, so the ids must stay in front
    // of it.
    va_start(args, count);
    std::vector<int> values = CollectInts(count, args);
    va_end(args);
    VXSDKStoreMessage(out, new TVXSDKVariableIntMessage(messageId, ids..., values));
}
template <class Base, class... Ids>
void TVXSDKVariableIntMessage<Base, Ids...>::GetVariableIntData(int count, ...) const {
    va_list args;
    va_start(args, count);
    // Nothing is written unless the count equals the number held, so a caller should set its
    // variables beforehand.
    HandOutInts(m_Values, count, args);
    va_end(args);
}
template <class Base, class... Ids>
unsigned int TVXSDKVariableIntMessage<Base, Ids...>::GetContentSize() const {
    // No count is sent: the size of the content is all a reader can go by.
    return IntsSize(m_Values);
}
template <class Base, class... Ids>
void TVXSDKVariableIntMessage<Base, Ids...>::SerializeContent(char*& cursor) const {
    WriteIntVector(cursor, m_Values);
}
template <class Base, class... Ids>
bool TVXSDKVariableIntMessage<Base, Ids...>::DeserializeContent(CReadCursor& cursor) {
    // Requests and asynchronous messages read as many ints as they already hold, so the receiver
    // must construct them with the expected number. Responses take their number from the bytes
    // that remain.
    if (!std::is_same<Base, CBlockingResponseMessageBase>::value) {
        return ReadIntVector(cursor, m_Values, m_Values.size());
    }
    // A response of 12 remaining bytes holds three ints; 10 bytes cannot be split and fail. Since
    // everything left is taken, nothing may follow the ints.
    if (cursor.Remaining() % 4 != 0) {
        cursor.Fail();
        return false;
    }
    return ReadIntVector(cursor, m_Values, cursor.Remaining() / 4);
}

template class TVXSDKVariableIntMessage<CAsyncMessageBase>;
template class TVXSDKVariableIntMessage<CBlockingRequestMessageBase, int>;
template class TVXSDKVariableIntMessage<CBlockingResponseMessageBase, uint32_t>;

template <class Base, class... Ids>
void TVXSDKBoardSettingsMessage<Base, Ids...>::Create(CSmartPointer<MessageIntf>* out, int messageId, Ids... ids,
                                                      const std::list<tagVXSDK_BOARD_SETTINGS>* list) {
    VXSDKStoreMessage(out, new TVXSDKBoardSettingsMessage(messageId, ids..., list));
}
template <class Base, class... Ids>
unsigned int TVXSDKBoardSettingsMessage<Base, Ids...>::GetContentSize() const {
    return CVXSDKBoardSettingsContent::GetSize(m_List);
}
template <class Base, class... Ids>
void TVXSDKBoardSettingsMessage<Base, Ids...>::SerializeContent(char*& cursor) const {
    CVXSDKBoardSettingsContent::Serialize(cursor, m_List);
}
template <class Base, class... Ids>
bool TVXSDKBoardSettingsMessage<Base, Ids...>::DeserializeContent(CReadCursor& cursor) {
    // Reads directly into the held list, so after a false result it can be incomplete.
    return CVXSDKBoardSettingsContent::Deserialize(cursor, m_List);
}

// Board settings have no request form, so there are two instances instead of three.
template class TVXSDKBoardSettingsMessage<CAsyncMessageBase>;
template class TVXSDKBoardSettingsMessage<CBlockingResponseMessageBase, uint32_t>;
