/*
 * Implements the value types that the SDK's messages carry: contacts and lists, display records
 * and edge grids, with the text helpers they share. Values go in through constructors and setters
 * and come out as copies in the caller's variables. List getters check the index first, and
 * contact points can be turned in place from screen to window coordinates. Display records hold a
 * fixed, zero-filled name and point array, while edge grids are row tables on the heap,
 * deep-copied by CopyPoints and freed according to an ownership flag.
 */
#include "VXSDKTypes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "StringUtils.h"

// Number of points a columns x rows layout uses, from 0 to VXSDK_MAX_ORIENT_POINTS. The 64-bit
// product matters for large input: 65536 x 65536 does not fit an int, but here it is 4294967296
// and gives the maximum.
int VXSDKOrientPointCount(int columns, int rows) {
    // The product decides, not the signs: -2 x -3 describes six points.
    const int64_t product = static_cast<int64_t>(columns) * static_cast<int64_t>(rows);
    if (product <= 0) return 0;
    return product > VXSDK_MAX_ORIENT_POINTS ? VXSDK_MAX_ORIENT_POINTS : static_cast<int>(product);
}

wchar_t* VXSDKStringCopyW(wchar_t* destination, const wchar_t* source) {
    return StringCopyW(destination, source);
}

size_t VXSDKStringLenW(const wchar_t* text) {
    return StringLenW(text);
}

// The terminator is copied too, so the destination needs VXSDKStringLenA(source) + 1 bytes.
// Neither pointer may be null and the two texts must not overlap.
char* VXSDKStringCopyA(char* destination, const char* source) {
    return strcpy(destination, source);
}

// Counts bytes, not characters, which differ in a multibyte locale; the terminator is not
// included.
size_t VXSDKStringLenA(const char* text) {
    return strlen(text);
}

// ---------------------------------------------------------------------------

CVXSDKContact::CVXSDKContact() : m_State(0), m_ulID(0), m_iData(0), m_afValues(), m_iPreferredColour(-1) {}

// x and y take slots 0 and 1 of m_afValues, and f3 to f10 take slots 2 to 9. The setters and
// getters below depend on this order.
CVXSDKContact::CVXSDKContact(const CVXSDKWnd& window, VXSDK_CONTACT_STATE state, unsigned long id, int data,
                             float x, float y, float f3, float f4, float f5, float f6, float f7, float f8, float f9,
                             float f10, int preferredColour)
    : m_Wnd(window),
      m_State(state),
      m_ulID(id),
      m_iData(data),
      m_afValues{x, y, f3, f4, f5, f6, f7, f8, f9, f10},
      m_iPreferredColour(preferredColour) {}

void CVXSDKContact::SetXY(float x, float y) {
    m_afValues[0] = x;
    m_afValues[1] = y;
}

// Changes the slots that GetContactData returns as f3 and f4.
void CVXSDKContact::SetSize(float width, float height) {
    m_afValues[2] = width;
    m_afValues[3] = height;
}

// Changes the slots that GetContactData returns as f9 and f10, apart from the pair SetSize writes.
void CVXSDKContact::SetPCASize(float width, float height) {
    m_afValues[8] = width;
    m_afValues[9] = height;
}

// Gives the colour both ways, in out and as the result; a default-built contact gives -1.
int CVXSDKContact::GetPreferredColour(int& out) const {
    out = m_iPreferredColour;
    return m_iPreferredColour;
}

void CVXSDKContact::GetEssentialContactData(CVXSDKWnd& window, VXSDK_CONTACT_STATE& state, int& data, float& x,
                                            float& y) const {
    window = m_Wnd;
    state = m_State;
    data = m_iData;
    x = m_afValues[0];
    y = m_afValues[1];
}

void CVXSDKContact::GetContactData(CVXSDKWnd& window, VXSDK_CONTACT_STATE& state, unsigned long& id, int& data,
                                   float& x, float& y, float& f3, float& f4, float& f5, float& f6, float& f7,
                                   float& f8, float& f9, float& f10) const {
    window = m_Wnd;
    state = m_State;
    id = m_ulID;
    data = m_iData;
    x = m_afValues[0];
    y = m_afValues[1];
    f3 = m_afValues[2];
    f4 = m_afValues[3];
    f5 = m_afValues[4];
    f6 = m_afValues[5];
    f7 = m_afValues[6];
    f8 = m_afValues[7];
    f9 = m_afValues[8];
    f10 = m_afValues[9];
}

namespace {

// Truncation toward zero. Coordinates come from the board service, so a value
// that no int holds saturates and NaN becomes 0 instead of being undefined.
int TruncateToInt(float value) {
    // NaN compares false with both limits below, so without this test it would reach the cast.
    if (std::isnan(value)) return 0;
    // The limit is 2^31, one above INT_MAX, because a float cannot hold INT_MAX exactly. Values
    // inside the limits lose their fraction: 1.9 gives 1 and -1.9 gives -1.
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

// On false, out keeps its earlier contents.
bool CVXSDKContactList::GetAt(int index, CVXSDKContact& out) const {
    if (index < 0 || index >= GetCount()) return false;
    out = m_Contacts[static_cast<size_t>(index)];
    return true;
}

// Call this once per list: the points are overwritten, so a second call would convert converted
// points again. Fractions are lost even when the rectangle is unknown, so 10.7 becomes 10.
void CVXSDKContactList::ConvertXYFromScreenToWindow() {
    // The contacts of one message mostly share a window: each window's
    // rectangle is asked of the X server once per message, not per contact.
    // A window whose rectangle cannot be had leaves its points as they are,
    // as ScreenToClient does.
    struct SKnownRect {
        unsigned long window;
        // A failed look-up is remembered as well, so later contacts of that window do not repeat
        // it.
        bool known;
        tagRECT rect;
    };
    std::vector<SKnownRect> rects;
    for (CVXSDKContact& contact : m_Contacts) {
        CVXSDKWnd window;
        VXSDK_CONTACT_STATE state;
        int data;
        float x, y;
        contact.GetEssentialContactData(window, state, data, x, y);
        auto it = std::find_if(rects.begin(), rects.end(),
                               [&](const SKnownRect& r) { return r.window == window.GetWindow(); });
        if (it == rects.end()) {
            SKnownRect entry{window.GetWindow(), false, tagRECT{}};
            entry.known = window.GetWindowRect(entry.rect);
            // The insertion may move the vector's storage, so the iterator is taken from its
            // result.
            it = rects.insert(rects.end(), entry);
        }
        int ix = TruncateToInt(x);
        int iy = TruncateToInt(y);
        if (it->known) CVXSDKWnd::ScreenToClientOf(it->rect, ix, iy);
        contact.SetXY(static_cast<float>(ix), static_cast<float>(iy));
    }
}

bool CVXSDKCameraTargetList::GetAt(int index, CVXSDKCameraTarget& out) const {
    if (index < 0 || index >= GetCount()) return false;
    const CVXSDKCameraTarget& target = m_Targets[static_cast<size_t>(index)];
    out.m_iValue1 = target.m_iValue1;
    out.m_fValue2 = target.m_fValue2;
    out.m_fValue3 = target.m_fValue3;
    out.m_iValue4 = target.m_iValue4;
    return true;
}

bool CVXSDKWndList::GetAt(int index, CVXSDKWnd& out) const {
    if (index < 0 || index >= GetCount()) return false;
    out = m_Windows[static_cast<size_t>(index)];
    return true;
}

// ---------------------------------------------------------------------------

void VXSDKCopyDisplayName(wchar_t* destination, const wchar_t* source) {
    // At most VXSDK_DISPLAY_NAME_LENGTH - 1 characters are copied, which leaves room for a
    // terminator; longer names are cut.
    int i = 0;
    if (source) {
        for (; i < VXSDK_DISPLAY_NAME_LENGTH - 1 && source[i]; ++i) destination[i] = source[i];
    }
    // Fills from where the copy stopped, so no old characters remain. A four-character name leaves
    // slots 4 to 31 zero, and a null source clears all 32.
    for (; i < VXSDK_DISPLAY_NAME_LENGTH; ++i) destination[i] = 0;
}

// The other constructors delegate here first, so whatever they leave unset, such as unused points,
// is zero.
VXSDK_DISPLAY_INFO_W::VXSDK_DISPLAY_INFO_W() {
    memset(static_cast<void*>(this), 0, sizeof *this);
}

VXSDK_DISPLAY_INFO_W::VXSDK_DISPLAY_INFO_W(int first, int sixth) : VXSDK_DISPLAY_INFO_W() {
    iValues[0] = first;
    iValues[5] = sixth;
}

VXSDK_DISPLAY_INFO_W::VXSDK_DISPLAY_INFO_W(const int& v1, const int& v2, const int& v3, const int& v4,
                                           const int& v5, const int& v6, const wchar_t* name, const int& rows,
                                           const int& columns, const tagVXSDK_ORIENT_PTS* points)
    : VXSDK_DISPLAY_INFO_W() {
    iValues[0] = v1;
    iValues[1] = v2;
    iValues[2] = v3;
    iValues[3] = v4;
    iValues[4] = v5;
    iValues[5] = v6;
    VXSDKCopyDisplayName(szDisplayName, name);
    iRows = rows;
    iColumns = columns;
    // Reads just the points the layout uses, so 4 columns x 3 rows need an array of 12. iRows and
    // iColumns keep the given values even when the count is limited.
    if (points) {
        const int count = VXSDKOrientPointCount(columns, rows);
        memcpy(orientPoints, points, static_cast<size_t>(count) * sizeof(tagVXSDK_ORIENT_PTS));
    }
}

void VXSDK_DISPLAY_INFO_W::GetDisplayInfoParametersW(int& v1, int& v2, int& v3, int& v4, int& v5, int& v6,
                                                     wchar_t* name, int& rows, int& columns,
                                                     tagVXSDK_ORIENT_PTS* points) const {
    v1 = iValues[0];
    v2 = iValues[1];
    v3 = iValues[2];
    v4 = iValues[3];
    v5 = iValues[4];
    v6 = iValues[5];
    GetDisplayNameW(name);
    rows = iRows;
    columns = iColumns;
    // Copies the whole array whatever the rows and columns are, so the caller needs room for all
    // of it.
    if (points) memcpy(points, orientPoints, sizeof orientPoints);
}

// The buffer must hold VXSDK_DISPLAY_NAME_LENGTH characters even for a short name, because the
// tail is filled with zeros.
void VXSDK_DISPLAY_INFO_W::GetDisplayNameW(wchar_t* name) const {
    if (!name) return;
    // The held name is always terminated within its 32 characters.
    VXSDKCopyDisplayName(name, szDisplayName);
}

// ---------------------------------------------------------------------------

CEdgeOrientPoints::CEdgeOrientPoints() : grids(), fValues(), bOwnsGrids(false) {}

// Delegating first gives CopyPoints null grids and a cleared ownership flag, so it has nothing old
// to free.
CEdgeOrientPoints::CEdgeOrientPoints(const CEdgeOrientPoints& other) : CEdgeOrientPoints() {
    CopyPoints(&other);
}

CEdgeOrientPoints& CEdgeOrientPoints::operator=(const CEdgeOrientPoints& other) {
    CopyPoints(&other);
    return *this;
}

// Grids that were not made by CopyPoints leave the flag false and are not freed here.
CEdgeOrientPoints::~CEdgeOrientPoints() {
    if (bOwnsGrids) Clear();
}

// Rows go before the table that points to them, and both must come from new[]. The row and column
// numbers stay, but EffectiveRows and EffectiveColumns report 0 once the table is null.
void CEdgeOrientPoints::Clear() {
    for (tagVXSDK_EDGE_GRID& grid : grids) {
        if (!grid.ppPoints) continue;
        for (int row = 0; row < grid.iRows; ++row) delete[] grid.ppPoints[row];
        delete[] grid.ppPoints;
        grid.ppPoints = nullptr;
    }
}

int CEdgeOrientPoints::EffectiveRows(int grid) const {
    if (grid < 0 || grid >= GRID_COUNT || !grids[grid].ppPoints) return 0;
    return grids[grid].iRows;
}

int CEdgeOrientPoints::EffectiveColumns(int grid) const {
    if (grid < 0 || grid >= GRID_COUNT || !grids[grid].ppPoints) return 0;
    return grids[grid].iColumns;
}

// Replaces this object's contents with a deep copy. A null source, the object itself or a grid
// with a negative dimension changes nothing.
void CEdgeOrientPoints::CopyPoints(const CEdgeOrientPoints* source) {
    if (!source || source == this) return;
    for (const tagVXSDK_EDGE_GRID& grid : source->grids) {
        // A negative dimension would become a huge size in the allocations below. Without a table
        // it does not matter, since the effective dimensions are then 0.
        if (grid.ppPoints && (grid.iRows < 0 || grid.iColumns < 0)) return;
    }
    // Build the copy first, so a failed allocation leaves this object intact.
    tagVXSDK_EDGE_GRID copy[GRID_COUNT] = {};
    try {
        for (int g = 0; g < GRID_COUNT; ++g) {
            const int rows = source->EffectiveRows(g);
            const int columns = source->EffectiveColumns(g);
            // Set before the table is allocated, because the catch block uses iRows to free the
            // rows.
            copy[g].iRows = rows;
            copy[g].iColumns = columns;
            if (!source->grids[g].ppPoints) continue;
            // The table starts with null rows, so if a later allocation throws, the catch block
            // can delete every entry, made or not.
            copy[g].ppPoints = new float*[static_cast<size_t>(rows)]();
            for (int row = 0; row < rows; ++row) {
                // Zeroed so that a null source row becomes a row of zeros.
                copy[g].ppPoints[row] = new float[static_cast<size_t>(columns)]();
                const float* from = source->grids[g].ppPoints[row];
                if (from) memcpy(copy[g].ppPoints[row], from, static_cast<size_t>(columns) * sizeof(float));
            }
        }
    } catch (...) {
        for (tagVXSDK_EDGE_GRID& grid : copy) {
            if (!grid.ppPoints) continue;
            for (int row = 0; row < grid.iRows; ++row) delete[] grid.ppPoints[row];
            delete[] grid.ppPoints;
        }
        throw;
    }
    // Nothing from here on throws. Old grids are freed when owned; otherwise their pointers are
    // just overwritten and their memory is left to whoever holds it.
    if (bOwnsGrids) Clear();
    for (int g = 0; g < GRID_COUNT; ++g) grids[g] = copy[g];
    memcpy(fValues, source->fValues, sizeof fValues);
    bOwnsGrids = true;
}
