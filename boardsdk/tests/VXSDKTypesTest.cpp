// The SDK's value types: window handles without a display, contacts, lists,
// strings and their QString bridges, display information and edge
// orientation points (copies, self-assignment, deep copies, rejected counts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VXSDKStringUtils.h"
#include "VXSDKTypes.h"

namespace {

// Runs a block with DISPLAY unset and puts it back afterwards.
class NoDisplay {
public:
    // Copies the value into m_Saved before unsetenv, because the pointer getenv returns refers to
    // the environment itself and may not survive the change.
    NoDisplay() {
        const char* display = getenv("DISPLAY");
        if (display) {
            m_bHad = true;
            m_Saved = display;
        }
        unsetenv("DISPLAY");
    }
    // The flag decides, not the string: a DISPLAY that was set but blank comes back blank, and one
    // that was not set stays unset.
    ~NoDisplay() {
        if (m_bHad) setenv("DISPLAY", m_Saved.c_str(), 1);
    }

private:
    bool m_bHad = false;
    std::string m_Saved;
};

// Gives each float after x and y its own value, 3 to 10, so a mixed-up position shows in a
// comparison. State is 2, data 5 and the preferred colour 7.
CVXSDKContact MakeContact(float x, float y, unsigned long id) {
    return CVXSDKContact(CVXSDKWnd(), 2, id, 5, x, y, 3, 4, 5, 6, 7, 8, 9, 10, 7);
}

// ---------------------------------------------------------------------------

TEST(VXSDKWndWithoutDisplay, HasNoAncestorsAndNoRectangle) {
    // Declared first, so it is destroyed last: DISPLAY returns only after the window handle is
    // gone.
    NoDisplay noDisplay;
    CVXSDKWnd window(0x1234567);
    EXPECT_EQ(window.GetWindow(), 0x1234567ul);
    EXPECT_TRUE(window.GetParents().empty());
    // Four different starting values, so that a failed GetWindowRect that still wrote to its
    // output would be noticed.
    tagRECT rect = {1, 2, 3, 4};
    EXPECT_FALSE(window.GetWindowRect(rect));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);
    int x = 100, y = 50;
    // Both conversions report success without a display and leave the point alone, as if the
    // window's origin were 0,0. A true result therefore does not prove that a window was found.
    EXPECT_TRUE(window.ScreenToClient(x, y));
    EXPECT_TRUE(window.ClientToScreen(x, y));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_FALSE(window.IsParent(1));
}

TEST(VXSDKWndWithoutDisplay, ConvertingContactsOnlyTruncates) {
    NoDisplay noDisplay;
    CVXSDKContactList list;
    // 100.7 tells truncation from rounding: truncated it is 100, rounded it would be 101. No
    // window offset is subtracted, although the handle is not empty.
    list.Add(CVXSDKContact(CVXSDKWnd(77), 1, 1, 0, 100.7f, 50.2f, 0, 0, 0, 0, 0, 0, 0, 0, -1));
    list.ConvertXYFromScreenToWindow();
    CVXSDKContact contact;
    // The conversion changes the contacts stored in the list, so the result has to be fetched
    // again with GetAt.
    ASSERT_TRUE(list.GetAt(0, contact));
    CVXSDKWnd window;
    VXSDK_CONTACT_STATE state;
    int data;
    float x, y;
    contact.GetEssentialContactData(window, state, data, x, y);
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(y, 50.0f);
}

// Coordinates come from the wire: values no int holds saturate, NaN is 0.
TEST(VXSDKWndWithoutDisplay, ConvertingOutOfRangeCoordinatesIsDefined) {
    NoDisplay noDisplay;
    struct Case {
        float in;
        float out;
    };
    // -3.9 becomes -3, so the cut is towards zero; rounding down would give -4. The limits need
    // handling of their own because C++ leaves a float to int cast undefined when the value does
    // not fit. 2147483647.0f is stored as 2147483648, the nearest float, which is also what the
    // largest int becomes when converted back.
    const Case cases[] = {{-3.9f, -3.0f},
                          {NAN, 0.0f},
                          {INFINITY, 2147483647.0f},
                          {-INFINITY, -2147483648.0f},
                          {1e20f, 2147483647.0f},
                          {-1e20f, -2147483648.0f}};
    for (const Case& c : cases) {
        CVXSDKContactList list;
        list.Add(CVXSDKContact(CVXSDKWnd(), 1, 1, 0, c.in, c.in, 0, 0, 0, 0, 0, 0, 0, 0, -1));
        list.ConvertXYFromScreenToWindow();
        CVXSDKContact contact;
        ASSERT_TRUE(list.GetAt(0, contact));
        CVXSDKWnd window;
        VXSDK_CONTACT_STATE state;
        int data;
        float x, y;
        contact.GetEssentialContactData(window, state, data, x, y);
        // Exact comparison is fine here: each expected value is a float literal, and the NaN input
        // expects 0, so NaN, which equals nothing, is never on the expected side.
        EXPECT_EQ(x, c.out) << "input " << c.in;
        EXPECT_EQ(y, c.out) << "input " << c.in;
    }
}

TEST(VXSDKWnd, EmptyAndComparisons) {
    CVXSDKWnd a;
    EXPECT_TRUE(a.IsEmpty());
    NoDisplay noDisplay;
    CVXSDKWnd b(5), c(5), d(6);
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_TRUE(b == c);
    EXPECT_TRUE(b != d);
    // Empty works in place and leaves the handle equal to a default-constructed one, which the
    // comparison with a confirms.
    b.Empty();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_TRUE(b == a);
    // An id wider than 32 bits names no X window.
    CVXSDKWnd wide(0x100000001ul);
    tagRECT rect = {};
    EXPECT_FALSE(wide.GetWindowRect(rect));
}

// ---------------------------------------------------------------------------

TEST(VXSDKContact, DefaultContactReportsColourMinusOne) {
    CVXSDKContact contact;
    int colour = 0;
    // The colour comes back twice, as the return value and through the reference. Starting from 0
    // shows that -1 was really written.
    EXPECT_EQ(contact.GetPreferredColour(colour), -1);
    EXPECT_EQ(colour, -1);
    CVXSDKWnd window(0);
    // The outputs start at 9 so that the zeros expected below must have been written by
    // GetContactData.
    VXSDK_CONTACT_STATE state = 9;
    unsigned long id = 9;
    int data = 9;
    float f[10];
    for (float& value : f) value = 9;
    contact.GetContactData(window, state, id, data, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]);
    EXPECT_TRUE(window.IsEmpty());
    EXPECT_EQ(state, 0);
    EXPECT_EQ(id, 0ul);
    EXPECT_EQ(data, 0);
    for (float value : f) EXPECT_EQ(value, 0.0f);
}

TEST(VXSDKContact, SettersReachTheirFloats) {
    CVXSDKContact contact = MakeContact(1, 2, 3);
    contact.SetXY(11, 12);
    contact.SetSize(13, 14);
    contact.SetPCASize(19, 20);
    CVXSDKWnd window;
    VXSDK_CONTACT_STATE state;
    unsigned long id;
    int data;
    float f[10];
    contact.GetContactData(window, state, id, data, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]);
    // SetXY fills floats 1 and 2, SetSize 3 and 4, SetPCASize 9 and 10. Floats 5 to 8 still hold
    // MakeContact's 5, 6, 7 and 8, so a setter that strayed into its neighbours would fail here.
    const float expected[10] = {11, 12, 13, 14, 5, 6, 7, 8, 19, 20};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f[i], expected[i]) << "float " << i + 1;
    EXPECT_EQ(state, 2);
    EXPECT_EQ(id, 3ul);
    EXPECT_EQ(data, 5);
    int colour;
    EXPECT_EQ(contact.GetPreferredColour(colour), 7);
}

// GetAt of the three lists: -1 and the count fail and leave the output alone.
TEST(VXSDKLists, GetAtOutsideTheRangeLeavesTheOutputUntouched) {
    CVXSDKContactList contacts;
    contacts.Add(MakeContact(1, 2, 3));
    contacts.Add(MakeContact(4, 5, 6));
    CVXSDKCameraTargetList targets;
    targets.Add(CVXSDKCameraTarget(1, 2, 3, 4));
    CVXSDKWndList windows;
    windows.Add(CVXSDKWnd());

    // With two contacts the valid indexes are 0 and 1, so 2 is the first one past the end.
    for (int index : {-1, 2, 100}) {
        // Neither 70 nor 90 occurs in the stored contacts, so copying out any element would change
        // what is read back.
        CVXSDKContact contact = MakeContact(70, 80, 90);
        EXPECT_FALSE(contacts.GetAt(index, contact));
        CVXSDKWnd w;
        VXSDK_CONTACT_STATE s;
        unsigned long id;
        int d;
        float x, y, f3, f4, f5, f6, f7, f8, f9, f10;
        contact.GetContactData(w, s, id, d, x, y, f3, f4, f5, f6, f7, f8, f9, f10);
        EXPECT_EQ(x, 70.0f);
        EXPECT_EQ(id, 90ul);
    }
    for (int index : {-1, 1}) {
        CVXSDKCameraTarget target(9, 9, 9, 9);
        EXPECT_FALSE(targets.GetAt(index, target));
        EXPECT_EQ(target.m_iValue1, 9);
        EXPECT_EQ(target.m_fValue3, 9.0f);
    }
    {
        CVXSDKCameraTarget target;
        ASSERT_TRUE(targets.GetAt(0, target));
        EXPECT_EQ(target.m_iValue1, 1);
        EXPECT_EQ(target.m_fValue2, 2.0f);
        EXPECT_EQ(target.m_fValue3, 3.0f);
        EXPECT_EQ(target.m_iValue4, 4);
    }
    // Needed only from here: the handles above are default-constructed, while 4242 might name a
    // real window on a running server.
    NoDisplay noDisplay;
    for (int index : {-1, 1}) {
        CVXSDKWnd window(4242);
        EXPECT_FALSE(windows.GetAt(index, window));
        EXPECT_EQ(window.GetWindow(), 4242ul);
    }
}

TEST(VXSDKLists, CopiesAndClear) {
    CVXSDKContactList contacts;
    contacts.Add(MakeContact(1, 2, 3));
    CVXSDKContactList copy;
    // The target starts with two entries, so a count of 1 after the assignment proves that the old
    // contents are replaced, not appended to.
    copy.Add(MakeContact(7, 7, 7));
    copy.Add(MakeContact(8, 8, 8));
    copy = contacts;
    EXPECT_EQ(copy.GetCount(), 1);
    // Clearing the source must not reach the copy: each list keeps its own elements.
    contacts.Clear();
    EXPECT_EQ(contacts.GetCount(), 0);
    EXPECT_EQ(copy.GetCount(), 1);

    CVXSDKWndList windows;
    windows.Add(CVXSDKWnd());
    windows.Add(CVXSDKWnd());
    CVXSDKWndList other;
    other = windows;
    windows.Clear();
    EXPECT_EQ(windows.GetCount(), 0);
    EXPECT_EQ(other.GetCount(), 2);

    CVXSDKCameraTargetList targets;
    targets.Add(CVXSDKCameraTarget(1, 2, 3, 4));
    CVXSDKCameraTargetList targetCopy(targets);
    EXPECT_EQ(targetCopy.GetCount(), 1);
}

// ---------------------------------------------------------------------------

TEST(VXSDKStrings, FunctionsAndOwningString) {
    wchar_t wide[8];
    // The copy functions return their destination, and the length functions leave out the
    // terminator.
    EXPECT_EQ(VXSDKStringCopyW(wide, L"abc"), wide);
    EXPECT_STREQ(wide, L"abc");
    EXPECT_EQ(VXSDKStringLenW(L"abcd"), 4u);
    char narrow[8];
    EXPECT_EQ(VXSDKStringCopyA(narrow, "xy"), narrow);
    EXPECT_STREQ(narrow, "xy");
    EXPECT_EQ(VXSDKStringLenA("xyz"), 3u);

    CVXSDKStringT<wchar_t> empty;
    EXPECT_EQ(empty.m_pString, nullptr);
    CVXSDKStringT<wchar_t> text;
    // Three characters plus the terminator. The buffer comes from new[], and copies of the string
    // get a buffer of their own.
    text.m_pString = new wchar_t[4];
    VXSDKStringCopyW(text.m_pString, L"hey");
    CVXSDKStringT<wchar_t> copy(text);
    ASSERT_NE(copy.m_pString, text.m_pString);
    EXPECT_STREQ(copy.m_pString, L"hey");
    // Assigning a string without a buffer gives a null pointer, not an empty text.
    copy = empty;
    EXPECT_EQ(copy.m_pString, nullptr);
    // Still a self-assignment, only through a reference. An operator that freed its buffer before
    // copying would read freed memory here.
    const auto& sameText = text;
    text = sameText;
    EXPECT_STREQ(text.m_pString, L"hey");
}

TEST(VXSDKStrings, QStringBridges) {
    const QString source = QString::fromUtf8("a\xC3\xA9\xF0\x9F\x98\x80");  // a, e acute, U+1F600
    wchar_t* wide = QString2VXSDKStringW(source);
    ASSERT_NE(wide, nullptr);
    // The QString holds four UTF-16 units, the last two a surrogate pair. Where wchar_t has 32
    // bits the pair must be joined into one character, giving three.
    EXPECT_STREQ(wide, L"a\u00e9\U0001F600");
    CVXSDKStringT<wchar_t> wrapped;
    // Hands the buffer to wrapped; unlike emptyText below, it gets no delete[] here.
    wrapped.m_pString = wide;
    EXPECT_EQ(VXSDKStringW2QString(wrapped), source);

    // Null and empty stay distinct: a null QString gives a null pointer, an empty one an allocated
    // buffer holding just the terminator, which the caller must free.
    EXPECT_EQ(QString2VXSDKStringW(QString()), nullptr);
    wchar_t* emptyText = QString2VXSDKStringW(QString(""));
    ASSERT_NE(emptyText, nullptr);
    EXPECT_EQ(emptyText[0], 0);
    delete[] emptyText;
    CVXSDKStringT<wchar_t> none;
    EXPECT_TRUE(VXSDKStringW2QString(none).isNull());
}

// ---------------------------------------------------------------------------

TEST(VXSDKDisplayInfo, TwoValueConstructor) {
    // The two arguments land in the first and the last of the six integers; the four between are
    // zero.
    VXSDK_DISPLAY_INFO_W info(3, 7);
    int v[6];
    wchar_t name[32];
    name[0] = L'x';
    int rows = -1, columns = -1;
    // All 80 entries are overwritten even though rows and columns are 0, so a caller must always
    // provide room for 80 points.
    std::vector<tagVXSDK_ORIENT_PTS> points(80, tagVXSDK_ORIENT_PTS{9, 9, 9, 9});
    info.GetDisplayInfoParametersW(v[0], v[1], v[2], v[3], v[4], v[5], name, rows, columns, points.data());
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[5], 7);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(v[i], 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(name[0], 0);
    // The OR of the four values is zero only if each of them is zero.
    for (const tagVXSDK_ORIENT_PTS& p : points) EXPECT_EQ(p.iValue1 | p.iValue2 | p.iValue3 | p.iValue4, 0);
}

TEST(VXSDKDisplayInfo, FullConstructorClampsPointsAndName) {
    // rows x columns asks for 100 points; the array holds only 80 (ASan sees
    // any read past it).
    std::vector<tagVXSDK_ORIENT_PTS> points(80);
    for (int i = 0; i < 80; ++i) points[i] = tagVXSDK_ORIENT_PTS{i, i + 1, i + 2, i + 3};
    // 40 characters for a name buffer of 32: 31 are kept and the last place goes to the
    // terminator.
    const std::wstring longName(40, L'n');
    VXSDK_DISPLAY_INFO_W info(1, 2, 3, 4, 5, 6, longName.c_str(), 10, 10, points.data());
    // Only the copying is limited; the counts stay as given. Code that loops over iRows x iColumns
    // must stop at 80 itself.
    EXPECT_EQ(info.iRows, 10);
    EXPECT_EQ(info.iColumns, 10);
    EXPECT_EQ(info.orientPoints[79].iValue4, 82);
    wchar_t name[32];
    info.GetDisplayNameW(name);
    EXPECT_EQ(std::wstring(name), std::wstring(31, L'n'));

    // 2 x 3 copies six points and leaves the rest zero.
    VXSDK_DISPLAY_INFO_W small(1, 2, 3, 4, 5, 6, L"Wall", 2, 3, points.data());
    EXPECT_EQ(small.orientPoints[5].iValue1, 5);
    EXPECT_EQ(small.orientPoints[6].iValue1, 0);
    // The product decides: -2 x -3 copies six points, 2 x -3 none.
    VXSDK_DISPLAY_INFO_W negative(1, 2, 3, 4, 5, 6, nullptr, -2, -3, points.data());
    EXPECT_EQ(negative.orientPoints[5].iValue1, 5);
    EXPECT_EQ(negative.orientPoints[6].iValue1, 0);
    VXSDK_DISPLAY_INFO_W oneNegative(1, 2, 3, 4, 5, 6, nullptr, 2, -3, points.data());
    // Looks at iValue2 because points[0].iValue1 is 0 anyway; iValue2 would be 1 if the point had
    // been copied.
    EXPECT_EQ(oneNegative.orientPoints[0].iValue2, 0);
}

TEST(VXSDKDisplayInfo, CopyAndSelfAssignment) {
    std::vector<tagVXSDK_ORIENT_PTS> points(80, tagVXSDK_ORIENT_PTS{4, 3, 2, 1});
    VXSDK_DISPLAY_INFO_W info(1, 2, 3, 4, 5, 6, L"Left", 8, 10, points.data());
    VXSDK_DISPLAY_INFO_W copy(info);
    VXSDK_DISPLAY_INFO_W before(info);
    const auto& sameInfo = info;
    info = sameInfo;
    // Compares the raw bytes of the whole object, so the part of the name after its terminator
    // must survive the assignment too.
    EXPECT_EQ(memcmp(&info, &before, sizeof info), 0);
    VXSDK_DISPLAY_INFO_W assigned;
    assigned = copy;
    EXPECT_EQ(memcmp(&assigned, &info, sizeof info), 0);
}

// ---------------------------------------------------------------------------

// A 2 x 3 grid (and three empty ones) managed by the caller.
struct CallerGrid {
    float row0[3] = {1, 2, 3};
    float row1[3] = {4, 5, 6};
    // These point into this very object, so a copied CallerGrid would still refer to the
    // original's rows. It must also outlive whatever borrows them.
    float* rows[2] = {row0, row1};
};

TEST(VXSDKEdgeOrientPoints, CopyPointsMakesAnOwningDeepCopy) {
    CallerGrid grid;
    CEdgeOrientPoints source;
    source.grids[1].ppPoints = grid.rows;
    source.grids[1].iRows = 2;
    source.grids[1].iColumns = 3;
    source.fValues[3] = 0.5f;
    {
        // The inner scope destroys the copy before the source is examined again below.
        CEdgeOrientPoints copy;
        copy.CopyPoints(&source);
        EXPECT_TRUE(copy.bOwnsGrids);
        ASSERT_NE(copy.grids[1].ppPoints, nullptr);
        EXPECT_NE(copy.grids[1].ppPoints, grid.rows);
        EXPECT_EQ(copy.grids[1].ppPoints[1][2], 6.0f);
        EXPECT_EQ(copy.fValues[3], 0.5f);
        EXPECT_EQ(copy.grids[0].ppPoints, nullptr);
        // Copying again replaces (and frees) the copy's own grids.
        copy.CopyPoints(&source);
        // Copying from itself must not free the grids before reading them; the value checked next
        // would then come from freed memory.
        copy.CopyPoints(&copy);
        EXPECT_EQ(copy.grids[1].ppPoints[0][0], 1.0f);
    }
    // The source (which does not own its grids) is still intact; destroying
    // it frees nothing (ASan reports a free of the caller's stack arrays).
    EXPECT_EQ(source.grids[1].ppPoints[1][0], 4.0f);
    EXPECT_FALSE(source.bOwnsGrids);
}

TEST(VXSDKEdgeOrientPoints, CopiesAreDeepAndNullGridsCountAsEmpty) {
    CallerGrid grid;
    CEdgeOrientPoints source;
    source.grids[0].ppPoints = grid.rows;
    source.grids[0].iRows = 2;
    source.grids[0].iColumns = 3;
    source.grids[2].iRows = 50;  // no array: counts as 0 x 0
    source.grids[2].iColumns = 50;
    CEdgeOrientPoints copy(source);
    EXPECT_EQ(copy.EffectiveRows(2), 0);
    // The copy stores 0 rather than the 50 claimed by the source, so its counts match the arrays
    // it really has.
    EXPECT_EQ(copy.grids[2].iRows, 0);
    CEdgeOrientPoints assigned;
    assigned = copy;
    const auto& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.grids[0].ppPoints[1][1], 5.0f);
    EXPECT_NE(assigned.grids[0].ppPoints, copy.grids[0].ppPoints);
}

TEST(VXSDKEdgeOrientPoints, NegativeCountRejectsTheCopy) {
    CallerGrid grid;
    CEdgeOrientPoints source;
    source.grids[0].ppPoints = grid.rows;
    // A negative count together with an array rejects the whole copy before anything is written:
    // the target keeps its 7 in fValues[0]. Here the sign of each count matters, not just the
    // product.
    source.grids[0].iRows = -2;
    source.grids[0].iColumns = 3;
    CEdgeOrientPoints target;
    target.fValues[0] = 7;
    target.CopyPoints(&source);
    EXPECT_FALSE(target.bOwnsGrids);
    EXPECT_EQ(target.grids[0].ppPoints, nullptr);
    EXPECT_EQ(target.fValues[0], 7.0f);
    // A null source is accepted and changes nothing.
    target.CopyPoints(nullptr);
    EXPECT_FALSE(target.bOwnsGrids);
}

TEST(VXSDKEdgeOrientPoints, ClearFreesRowsButKeepsCounts) {
    CallerGrid grid;
    CEdgeOrientPoints source;
    source.grids[3].ppPoints = grid.rows;
    source.grids[3].iRows = 2;
    source.grids[3].iColumns = 3;
    CEdgeOrientPoints copy(source);
    copy.Clear();
    EXPECT_EQ(copy.grids[3].ppPoints, nullptr);
    // After Clear the count still says 2 although the rows are gone, so test ppPoints before using
    // iRows. The ownership flag stays set as well.
    EXPECT_EQ(copy.grids[3].iRows, 2);
    EXPECT_TRUE(copy.bOwnsGrids);
}

}  // namespace
