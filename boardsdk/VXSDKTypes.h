// Value types that the SDK passes between the programs, the engine and the
// message classes: contacts and their list, camera targets and their list,
// the owning string, the window list, the display record, the edge point set,
// the board-settings record and the SDK's string functions.
#pragma once

#include <cstring>
#include <vector>

#include "VXSDKWnd.h"

typedef int VXSDK_CONTACT_STATE;
typedef int VX_BOARD_STATUS;

// Most orientation points a record holds, and the characters of a display
// name including its NUL.
static const int VXSDK_MAX_ORIENT_POINTS = 80;
static const int VXSDK_DISPLAY_NAME_LENGTH = 32;

// Number of orientation points that `columns` x `rows` describe: the product
// in 64 bits, 0 when the product is 0 or less, at most 80.
int VXSDKOrientPointCount(int columns, int rows);

// ---------------------------------------------------------------------------
// String functions. Lengths are in characters, without the NUL; the copies
// return the destination.

wchar_t* VXSDKStringCopyW(wchar_t* destination, const wchar_t* source);
size_t VXSDKStringLenW(const wchar_t* text);
char* VXSDKStringCopyA(char* destination, const char* source);
size_t VXSDKStringLenA(const char* text);

// Owning string: a NUL-terminated buffer allocated with new[], or null when
// empty. Callers read m_pString directly.
template <class T>
class CVXSDKStringT {
public:
    CVXSDKStringT() : m_pString(nullptr) {}
    // Copies are deep, so two strings never free one buffer.
    CVXSDKStringT(const CVXSDKStringT& other) : m_pString(Duplicate(other.m_pString)) {}
    CVXSDKStringT& operator=(const CVXSDKStringT& other) {
        if (this != &other) {
            T* copy = Duplicate(other.m_pString);
            delete[] m_pString;
            m_pString = copy;
        }
        return *this;
    }
    ~CVXSDKStringT() { delete[] m_pString; }

    // Frees the buffer and holds a copy of `text` (null for none).
    void Assign(const T* text) {
        T* copy = Duplicate(text);
        delete[] m_pString;
        m_pString = copy;
    }

    T* m_pString;

private:
    static T* Duplicate(const T* text) {
        if (!text) return nullptr;
        size_t length = 0;
        while (text[length]) ++length;
        T* copy = new T[length + 1];
        memcpy(copy, text, (length + 1) * sizeof(T));
        return copy;
    }
};

// ---------------------------------------------------------------------------

// One multi-touch contact. Ten floats run from x and y to the two PCA sizes:
// 1 x, 2 y, 3-4 size, 5-8 further values, 9-10 PCA size.
class CVXSDKContact {
public:
    // Empty window, state 0, id 0, every number 0, preferred colour -1.
    CVXSDKContact();
    CVXSDKContact(const CVXSDKWnd& window, VXSDK_CONTACT_STATE state, unsigned long id, int data, float x, float y,
                  float f3, float f4, float f5, float f6, float f7, float f8, float f9, float f10,
                  int preferredColour);
    virtual ~CVXSDKContact() {}

    void SetXY(float x, float y);
    // Floats 3 and 4.
    void SetSize(float width, float height);
    // Floats 9 and 10.
    void SetPCASize(float width, float height);

    // Stores the preferred colour in `out` and returns it.
    int GetPreferredColour(int& out) const;
    void GetEssentialContactData(CVXSDKWnd& window, VXSDK_CONTACT_STATE& state, int& data, float& x,
                                 float& y) const;
    // Everything except the preferred colour.
    void GetContactData(CVXSDKWnd& window, VXSDK_CONTACT_STATE& state, unsigned long& id, int& data, float& x,
                        float& y, float& f3, float& f4, float& f5, float& f6, float& f7, float& f8, float& f9,
                        float& f10) const;

private:
    CVXSDKWnd m_Wnd;
    VXSDK_CONTACT_STATE m_State;
    unsigned long m_ulID;
    int m_iData;
    float m_afValues[10];
    int m_iPreferredColour;
};

class CVXSDKContactList {
public:
    CVXSDKContactList() {}
    virtual ~CVXSDKContactList() {}

    void Add(const CVXSDKContact& contact) { m_Contacts.push_back(contact); }
    void Clear() { m_Contacts.clear(); }
    int GetCount() const { return static_cast<int>(m_Contacts.size()); }
    // Copies contact i; false, with `out` unchanged, outside 0..count-1.
    bool GetAt(int index, CVXSDKContact& out) const;

    // Converts every contact's x and y from screen to window coordinates
    // (truncated to whole pixels).
    void ConvertXYFromScreenToWindow();

private:
    std::vector<CVXSDKContact> m_Contacts;
};

// A camera target: four 32-bit values (int, float, float, int) that pass
// through unchanged.
class CVXSDKCameraTarget {
public:
    CVXSDKCameraTarget() : m_iValue1(0), m_fValue2(0), m_fValue3(0), m_iValue4(0) {}
    CVXSDKCameraTarget(int value1, float value2, float value3, int value4)
        : m_iValue1(value1), m_fValue2(value2), m_fValue3(value3), m_iValue4(value4) {}
    virtual ~CVXSDKCameraTarget() {}

    int m_iValue1;
    float m_fValue2;
    float m_fValue3;
    int m_iValue4;
};

class CVXSDKCameraTargetList {
public:
    CVXSDKCameraTargetList() {}
    virtual ~CVXSDKCameraTargetList() {}

    void Add(const CVXSDKCameraTarget& target) { m_Targets.push_back(target); }
    int GetCount() const { return static_cast<int>(m_Targets.size()); }
    // Copies target i; false, with `out` unchanged, outside 0..count-1.
    bool GetAt(int index, CVXSDKCameraTarget& out) const;

private:
    std::vector<CVXSDKCameraTarget> m_Targets;
};

class CVXSDKWndList {
public:
    CVXSDKWndList() {}
    virtual ~CVXSDKWndList() {}

    void Clear() { m_Windows.clear(); }
    int GetCount() const { return static_cast<int>(m_Windows.size()); }
    // Copies element i (id and ancestors); false, with `out` untouched,
    // outside 0..count-1.
    bool GetAt(int index, CVXSDKWnd& out) const;
    void Add(const CVXSDKWnd& window) { m_Windows.push_back(window); }

private:
    std::vector<CVXSDKWnd> m_Windows;
};

// ---------------------------------------------------------------------------

struct tagVXSDK_ORIENT_PTS {
    int iValue1;
    int iValue2;
    int iValue3;
    int iValue4;
};

// A display record. Everything starts zero. The constructors copy at most 80
// points and at most 31 name characters.
struct VXSDK_DISPLAY_INFO_W {
    int iValues[6];
    int iRows;
    int iColumns;
    tagVXSDK_ORIENT_PTS orientPoints[VXSDK_MAX_ORIENT_POINTS];
    wchar_t szDisplayName[VXSDK_DISPLAY_NAME_LENGTH];

    VXSDK_DISPLAY_INFO_W();
    // The first and sixth display values; everything else zero.
    VXSDK_DISPLAY_INFO_W(int first, int sixth);
    // The six values, the name, rows and columns, and rows x columns points
    // from `points` (at most 80; none for a null array).
    VXSDK_DISPLAY_INFO_W(const int& v1, const int& v2, const int& v3, const int& v4, const int& v5, const int& v6,
                         const wchar_t* name, const int& rows, const int& columns,
                         const tagVXSDK_ORIENT_PTS* points);
    // Member-wise: every field, the whole name buffer and all 80 points.
    VXSDK_DISPLAY_INFO_W(const VXSDK_DISPLAY_INFO_W& other) = default;
    VXSDK_DISPLAY_INFO_W& operator=(const VXSDK_DISPLAY_INFO_W& other) = default;

    // Copies the six values, the name (the buffer must hold 32 characters),
    // rows, columns and all 80 points (the array must hold 80). Null
    // pointers are skipped.
    void GetDisplayInfoParametersW(int& v1, int& v2, int& v3, int& v4, int& v5, int& v6, wchar_t* name, int& rows,
                                   int& columns, tagVXSDK_ORIENT_PTS* points) const;
    // Copies the name into a buffer of 32 characters.
    void GetDisplayNameW(wchar_t* name) const;
};

// Copies at most the first 31 characters of `source` (none for null) into a
// 32-character name buffer and terminates it.
void VXSDKCopyDisplayName(wchar_t* destination, const wchar_t* source);

// One edge grid of CEdgeOrientPoints: an array of row pointers, each row an
// array of `iColumns` floats. A null grid counts as 0 x 0.
struct tagVXSDK_EDGE_GRID {
    float** ppPoints;
    int iRows;
    int iColumns;
};

// Four edge grids and four further values. A set made by CopyPoints owns its
// grids and frees them; a set whose grids its user sets refers to them only.
class CEdgeOrientPoints {
public:
    static const int GRID_COUNT = 4;

    CEdgeOrientPoints();
    // Copies are deep (the copy owns its grids).
    CEdgeOrientPoints(const CEdgeOrientPoints& other);
    CEdgeOrientPoints& operator=(const CEdgeOrientPoints& other);
    ~CEdgeOrientPoints();

    // Frees every grid's rows and row array and nulls the pointers; counts,
    // values and the owns flag stay.
    void Clear();
    // Deep copy of `source` (nothing for null or for this object itself). A
    // source grid with a negative count rejects the whole copy and leaves
    // this object as it was.
    void CopyPoints(const CEdgeOrientPoints* source);

    // Effective rows and columns of grid i: 0 x 0 for a null grid.
    int EffectiveRows(int grid) const;
    int EffectiveColumns(int grid) const;

    tagVXSDK_EDGE_GRID grids[GRID_COUNT];
    float fValues[4];
    bool bOwnsGrids;
};

// ---------------------------------------------------------------------------

// One board's settings record, as the board cache keeps it and the
// board-settings messages carry it.
struct tagVXSDK_BOARD_SETTINGS {
    VX_BOARD_STATUS iStatus = 0;
    int iChangeMask = 0;
    int iBoardNumber = 0;
    int iOrientColumns = 0;
    int iOrientRows = 0;
    tagVXSDK_ORIENT_PTS orientPoints[VXSDK_MAX_ORIENT_POINTS] = {};
    int rcDisplay[4] = {};
    int penTrayStrip[5] = {};
    int displayStrip[5] = {};
    int customStrip[4] = {};
    int fullScaleCalData[4] = {};
    int iOrientationPrecision = 0;
    int iDoHover = 0;
    int iDoubleClickZoneSize = 0;
    int iMouseAssistDoubleClickEdge = 0;
    bool bMouseAssistOn = false;
    wchar_t szDisplayName[VXSDK_DISPLAY_NAME_LENGTH] = {};
    unsigned char ucModelNumber = 0;
    bool bProjected = false;
    bool bSwapHorizontal = false;
    bool bSwapVertical = false;
    bool bSwapAxis = false;
    bool bSwapAuto = false;
    bool bGestureRecognition = false;
};

// One board's current tool, as the engine's tool store keeps it.
struct tagVXSDK_TOOL {
    unsigned long ulColor = 0;
    unsigned long ulFillColor = 0;
    float fOpacity = 0.0f;
    float fFillOpacity = 0.0f;
    int iBoardNumber = 0;  // the store's key
    int iToolType = 0;     // 0 none, 1 pen, 2 eraser, 3 rectangle, 4 line, 5 circle
    int iWidth = 0;
};

// A point of floats, as the calibration-point request sends it.
struct _VXSDK_FPOINT {
    float x = 0.0f;
    float y = 0.0f;
};

// One entry of a camera registration vector: two floats, sent in this order.
struct _VXSDK_SENSOR_COLUMNS {
    float fFirst = 0.0f;
    float fSecond = 0.0f;
};

// A device property, filled by the device-property request. The text is a
// new[] buffer the record owns and the request replaces (the old one is
// deleted first): a record starts zeroed so that its first use frees
// nothing, and whoever holds the record frees the last text with delete[].
struct _VXSDK_DEVICE_PROPERTY {
    wchar_t* pszValue = nullptr;
    int iValue = 0;
    float fValue = 0.0f;
    unsigned char ucValue = 0;
    short sValue = 0;
    bool bValue = false;
};

// One entry of the extended attached-window list: the window, then the third
// and the second value of the service's triple for it.
struct _VXSDK_WND_LIST_EX {
    CVXSDKWnd wnd;
    int iThird = 0;
    int iSecond = 0;
};
