// Window handles against a real X server (Xvfb in CI). Each test skips when
// no display can be opened, except in CI, where one must be there.
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <set>

#include "VXSDKTypes.h"
#include "VXSDKWnd.h"
#include "XTestDisplay.h"

namespace {

// Walks a chain of three windows, root > top > middle > inner. The set holds what lies strictly
// between the window and the root, so neither inner itself nor the root counts as a parent.
TEST_F(XTestDisplay, NestedWindowHasItsAncestorsBelowTheRoot) {
    const xcb_window_t top = Create(Root(), 10, 10, 300, 200, 0);
    const xcb_window_t middle = Create(top, 5, 5, 200, 100, 0);
    const xcb_window_t inner = Create(middle, 1, 1, 50, 50, 0);
    CVXSDKWnd window(inner);
    EXPECT_EQ(window.GetParents(), (std::set<unsigned long>{top, middle}));
    EXPECT_TRUE(window.IsParent(top));
    EXPECT_FALSE(window.IsParent(inner));
    EXPECT_FALSE(window.IsParent(Root()));

    CVXSDKWnd other;
    other.SetWindow(middle);
    EXPECT_EQ(other.GetParents(), (std::set<unsigned long>{top}));
    // Setting another window replaces the ancestors.
    other.SetWindow(top);
    // The parent of top is the root, which is left out, so the set must be empty. A leftover from
    // the previous call would still show top here.
    EXPECT_TRUE(other.GetParents().empty());
}

TEST_F(XTestDisplay, TopLevelWindowHasNoAncestors) {
    const xcb_window_t top = Create(Root(), 0, 0, 20, 20, 0);
    EXPECT_TRUE(CVXSDKWnd(top).GetParents().empty());
}

TEST_F(XTestDisplay, WindowRectangleIncludesTheBorder) {
    const xcb_window_t top = Create(Root(), 40, 20, 100, 50, 5);
    tagRECT rect = {};
    ASSERT_TRUE(CVXSDKWnd(top).GetWindowRect(rect));
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 20);
    // Right and bottom are the position plus the size given to Create, 40 + 100 and 20 + 50; the
    // border width of 5 is not added to them.
    EXPECT_EQ(rect.right, 140);
    EXPECT_EQ(rect.bottom, 70);

    // A child's rectangle is in root coordinates.
    const xcb_window_t child = Create(top, 10, 7, 30, 30, 2);
    ASSERT_TRUE(CVXSDKWnd(child).GetWindowRect(rect));
    // X places a child relative to the inside of its parent's border, so the parent's 5 counts: 40
    // + 5 + 10 = 55 and 20 + 5 + 7 = 32. The child's own border of 2 does not shift its corner.
    EXPECT_EQ(rect.left, 40 + 5 + 10);
    EXPECT_EQ(rect.top, 20 + 5 + 7);
    EXPECT_EQ(rect.right, rect.left + 30);
}

TEST_F(XTestDisplay, ContactIsConvertedToWindowCoordinates) {
    const xcb_window_t top = Create(Root(), 40, 20, 400, 300, 0);
    CVXSDKContactList list;
    list.Add(CVXSDKContact(CVXSDKWnd(top), 1, 3, 0, 100.7f, 50.2f, 0, 0, 0, 0, 0, 0, 0, 0, -1));
    list.ConvertXYFromScreenToWindow();
    CVXSDKContact contact;
    ASSERT_TRUE(list.GetAt(0, contact));
    CVXSDKWnd window;
    VXSDK_CONTACT_STATE state;
    int data;
    float x, y;
    contact.GetEssentialContactData(window, state, data, x, y);
    // The fraction is dropped along with the window's origin: 100.7 becomes 100 - 40 = 60, and
    // 50.2 becomes 50 - 20 = 30.
    EXPECT_EQ(x, 60.0f);
    EXPECT_EQ(y, 30.0f);

    // The way back adds the origin again: 60 + 40 and 30 + 20.
    int cx = 60, cy = 30;
    EXPECT_TRUE(CVXSDKWnd(top).ClientToScreen(cx, cy));
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 50);
}

TEST_F(XTestDisplay, ContactsOfSeveralWindowsEachTakeTheirOwnWindowsOrigin) {
    const xcb_window_t a = Create(Root(), 40, 20, 400, 300, 0);
    const xcb_window_t b = Create(Root(), 300, 200, 400, 300, 3);
    CVXSDKContactList list;
    // Interleaved, so a rectangle kept for one window cannot serve another.
    const xcb_window_t windows[] = {a, b, a, 0, b, a};
    for (xcb_window_t w : windows) list.Add(CVXSDKContact(CVXSDKWnd(w), 1, 3, 0, 500.9f, 400.2f, 0, 0, 0, 0, 0, 0, 0, 0, -1));
    list.ConvertXYFromScreenToWindow();
    for (int i = 0; i < list.GetCount(); ++i) {
        CVXSDKContact contact;
        ASSERT_TRUE(list.GetAt(i, contact));
        CVXSDKWnd window;
        VXSDK_CONTACT_STATE state;
        int data;
        float x, y;
        contact.GetEssentialContactData(window, state, data, x, y);
        // Windows a and b come up several times, so a failure needs the index to tell which
        // contact it was.
        SCOPED_TRACE(i);
        if (windows[i] == a) {
            EXPECT_EQ(x, 460.0f);
            EXPECT_EQ(y, 380.0f);
        } else if (windows[i] == b) {
            // The origin is the outer corner of b's border, so its width of 3 is not subtracted:
            // 500 - 300 and 400 - 200.
            EXPECT_EQ(x, 200.0f);
            EXPECT_EQ(y, 200.0f);
        } else {
            // No window: the point stays, truncated.
            EXPECT_EQ(x, 500.0f);
            EXPECT_EQ(y, 400.0f);
        }
    }
}

TEST_F(XTestDisplay, DestroyedWindowFailsAndTheProcessGoesOn) {
    const xcb_window_t top = Create(Root(), 0, 0, 20, 20, 0);
    const xcb_window_t child = Create(top, 0, 0, 10, 10, 0);
    CVXSDKWnd kept(child);
    Destroy(top);  // takes the child with it

    CVXSDKWnd gone(child);
    // A live top-level window gives an empty set too, so only GetWindowRect tells a destroyed
    // window from one without ancestors.
    EXPECT_TRUE(gone.GetParents().empty());
    // The sevens are markers: a failed call must leave the caller's rectangle as it was.
    tagRECT rect = {7, 7, 7, 7};
    EXPECT_FALSE(gone.GetWindowRect(rect));
    EXPECT_EQ(rect.left, 7);
    EXPECT_FALSE(kept.GetWindowRect(rect));
    int x = 5, y = 6;
    // ScreenToClient returns true even though the window is gone, and the unchanged point is the
    // only sign that nothing was converted.
    EXPECT_TRUE(kept.ScreenToClient(x, y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);

    // Ids that never named a window (as a peer might send them).
    for (unsigned long id : {0x1ul, 0x7FFFFFF0ul, 0xFFFFFFFFul}) {
        CVXSDKWnd bogus(id);
        EXPECT_TRUE(bogus.GetParents().empty());
        EXPECT_FALSE(bogus.GetWindowRect(rect));
    }
    // Still alive, and X still usable.
    EXPECT_TRUE(CVXSDKWnd(Create(Root(), 1, 1, 5, 5, 0)).GetWindowRect(rect));
}

}  // namespace
