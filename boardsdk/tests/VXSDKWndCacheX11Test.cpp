// What a thread's display connection keeps about windows: answers to repeated
// questions about a window that did not change cost no request, and a change
// made by another client (here the test's own connection) shows in the next
// answer once the server has handled it.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <xcb/xcb.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ThreadDisplayTesting.h"
#include "VXSDKTypes.h"
#include "VXSDKWnd.h"
#include "XTestDisplay.h"

namespace {

std::string RectOf(xcb_window_t window) {
    tagRECT rect = {-1, -1, -1, -1};
    if (!CVXSDKWnd(window).GetWindowRect(rect)) return "none";
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

std::set<unsigned long> ParentsOf(xcb_window_t window) { return CVXSDKWnd(window).GetParents(); }

class WindowCacheTest : public XTestDisplay {
protected:
    void Move(xcb_window_t window, int x, int y) {
        const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
        xcb_configure_window(m_pConnection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        Sync();
    }
    void Resize(xcb_window_t window, int width, int height) {
        const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        xcb_configure_window(m_pConnection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        Sync();
    }
    void Reparent(xcb_window_t window, xcb_window_t parent, int x, int y) {
        xcb_reparent_window(m_pConnection, window, parent, static_cast<int16_t>(x), static_cast<int16_t>(y));
        Sync();
    }
    // Requests the calling thread's window operations sent since `mark`.
    static unsigned RequestsSince(unsigned mark) { return ThreadDisplayTesting::RequestMark() - mark - 1; }
    // Whether some client (this test's connection selects nothing) watches
    // the window's structure.
    bool Watched(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_pConnection, xcb_get_window_attributes(m_pConnection, window), nullptr);
        const bool watched = reply && (reply->all_event_masks & XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        free(reply);
        return watched;
    }
};

// Bytes the X server has sent on the socket that nobody has read yet.
int Unread(int fd) {
    int bytes = -1;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

TEST_F(WindowCacheTest, AnUnchangedWindowIsAnsweredWithoutARequest) {
    const xcb_window_t top = Create(Root(), 40, 20, 400, 300, 2);
    const xcb_window_t middle = Create(top, 10, 5, 300, 200, 0);
    const xcb_window_t inner = Create(middle, 3, 4, 50, 60, 1);
    EXPECT_EQ(RectOf(inner), "55,31,105,91");
    EXPECT_EQ(ParentsOf(inner), (std::set<unsigned long>{top, middle}));

    const unsigned mark = ThreadDisplayTesting::RequestMark();
    ASSERT_NE(mark, 0u);
    // What a touch message does with its window: the handle, its ancestors,
    // the contacts moved into the window.
    CVXSDKWnd window(inner);
    EXPECT_TRUE(window.IsParent(top));
    EXPECT_TRUE(window.IsParent(middle));
    EXPECT_FALSE(window.IsParent(inner));
    CVXSDKContactList list;
    for (int i = 0; i < 10; ++i)
        list.Add(CVXSDKContact(window, 1, i, 0, 100.5f + i, 50.0f, 0, 0, 0, 0, 0, 0, 0, 0, -1));
    list.ConvertXYFromScreenToWindow();
    CVXSDKContact contact;
    ASSERT_TRUE(list.GetAt(9, contact));
    CVXSDKWnd contactWindow;
    VXSDK_CONTACT_STATE state;
    int data;
    float x, y;
    contact.GetEssentialContactData(contactWindow, state, data, x, y);
    EXPECT_EQ(x, 109.0f - 55.0f);
    EXPECT_EQ(y, 50.0f - 31.0f);
    int cx = 0, cy = 0;
    window.ClientToScreen(cx, cy);
    EXPECT_EQ(cx, 55);
    EXPECT_EQ(cy, 31);
    EXPECT_EQ(RectOf(inner), "55,31,105,91");
    EXPECT_EQ(RequestsSince(mark), 0u);
}

TEST_F(WindowCacheTest, MovingOrResizingTheWindowOrAnAncestorShowsInTheNextRectangle) {
    const xcb_window_t top = Create(Root(), 40, 20, 400, 300, 0);
    const xcb_window_t inner = Create(top, 10, 5, 50, 60, 0);
    EXPECT_EQ(RectOf(inner), "50,25,100,85");

    Move(inner, 30, 15);
    EXPECT_EQ(RectOf(inner), "70,35,120,95");
    Move(top, 100, 200);
    EXPECT_EQ(RectOf(inner), "130,215,180,275");
    int x = 131, y = 217;
    CVXSDKWnd(inner).ScreenToClient(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    Resize(inner, 20, 10);
    EXPECT_EQ(RectOf(inner), "130,215,150,225");
}

TEST_F(WindowCacheTest, AReparentedWindowHasItsNewAncestorsAndRectangle) {
    const xcb_window_t first = Create(Root(), 40, 20, 400, 300, 0);
    const xcb_window_t second = Create(Root(), 500, 400, 400, 300, 0);
    const xcb_window_t middle = Create(first, 10, 10, 200, 200, 0);
    const xcb_window_t inner = Create(middle, 1, 2, 50, 60, 0);
    EXPECT_EQ(ParentsOf(inner), (std::set<unsigned long>{first, middle}));
    EXPECT_EQ(RectOf(inner), "51,32,101,92");

    // The window itself goes elsewhere.
    Reparent(inner, second, 5, 6);
    EXPECT_EQ(ParentsOf(inner), (std::set<unsigned long>{second}));
    EXPECT_FALSE(CVXSDKWnd(inner).IsParent(middle));
    EXPECT_EQ(RectOf(inner), "505,406,555,466");

    // An ancestor goes elsewhere, the window with it.
    Reparent(inner, middle, 1, 2);
    EXPECT_EQ(ParentsOf(inner), (std::set<unsigned long>{first, middle}));
    Reparent(middle, second, 20, 30);
    EXPECT_EQ(ParentsOf(inner), (std::set<unsigned long>{second, middle}));
    EXPECT_EQ(RectOf(inner), "521,432,571,492");
    // Made a top-level window.
    Reparent(middle, Root(), 7, 8);
    EXPECT_EQ(ParentsOf(inner), (std::set<unsigned long>{middle}));
    EXPECT_TRUE(ParentsOf(middle).empty());
    EXPECT_EQ(RectOf(inner), "8,10,58,70");
}

TEST_F(WindowCacheTest, ADestroyedWindowReadsAsGone) {
    const xcb_window_t top = Create(Root(), 40, 20, 400, 300, 0);
    const xcb_window_t inner = Create(top, 10, 5, 50, 60, 0);
    const xcb_window_t other = Create(top, 1, 1, 5, 5, 0);
    EXPECT_EQ(RectOf(inner), "50,25,100,85");
    EXPECT_EQ(RectOf(other), "41,21,46,26");
    Destroy(inner);
    EXPECT_EQ(RectOf(inner), "none");
    EXPECT_TRUE(ParentsOf(inner).empty());
    // With an ancestor.
    Destroy(top);
    EXPECT_EQ(RectOf(other), "none");
    EXPECT_TRUE(ParentsOf(other).empty());
}

TEST_F(WindowCacheTest, AWindowAskedForBeforeItExistedIsFoundOnceItExists) {
    const xcb_window_t window = xcb_generate_id(m_pConnection);
    EXPECT_EQ(RectOf(window), "none");
    EXPECT_TRUE(ParentsOf(window).empty());
    xcb_create_window(m_pConnection, XCB_COPY_FROM_PARENT, window, Root(), 12, 34, 56, 78, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_pScreen->root_visual, 0, nullptr);
    m_Created.insert(window);
    Sync();
    EXPECT_EQ(RectOf(window), "12,34,68,112");
}

// The windows kept are bounded: the least recently used one goes, and what
// it shared with windows still kept (an ancestor) is still watched for them.
TEST_F(WindowCacheTest, TheLeastRecentlyUsedWindowGoesAndTheOthersStayRight) {
    const xcb_window_t top = Create(Root(), 40, 20, 400, 300, 0);
    const xcb_window_t a = Create(top, 10, 5, 50, 60, 0);
    const xcb_window_t b = Create(top, 20, 6, 50, 60, 0);
    EXPECT_EQ(RectOf(a), "50,25,100,85");
    EXPECT_EQ(RectOf(b), "60,26,110,86");
    std::vector<xcb_window_t> others;
    for (int i = 0; i < 63; ++i) others.push_back(Create(Root(), i, 0, 5, 5, 0));
    for (xcb_window_t w : others) RectOf(w);

    // b and the others fill the cache.
    unsigned mark = ThreadDisplayTesting::RequestMark();
    EXPECT_EQ(RectOf(b), "60,26,110,86");
    for (xcb_window_t w : others) RectOf(w);
    EXPECT_EQ(RequestsSince(mark), 0u);
    mark = ThreadDisplayTesting::RequestMark();
    EXPECT_EQ(RectOf(a), "50,25,100,85");
    EXPECT_NE(RequestsSince(mark), 0u) << "a had gone and is asked again";

    // Pushing a out again must leave top watched for b.
    for (xcb_window_t w : others) RectOf(w);
    EXPECT_EQ(RectOf(b), "60,26,110,86");
    Move(top, 140, 120);
    EXPECT_EQ(RectOf(b), "160,126,210,186");
}

// A thread that looked at windows and then does no window work leaves
// nothing waiting for it in the X server while they change: a change is
// read as it comes and the changed windows are no longer watched. Windows
// that did not change stay watched and are still answered without a
// request. Its next operation sees where the window went.
TEST_F(WindowCacheTest, AnIdleThreadLeavesNothingWaitingWhileItsWindowsChange) {
    const xcb_window_t top = Create(Root(), 40, 20, 400, 300, 0);
    const xcb_window_t inner = Create(top, 10, 5, 50, 60, 0);
    const xcb_window_t steady = Create(Root(), 600, 500, 30, 40, 0);
    const std::map<int, std::string> before = OpenSocketDescriptors();
    std::promise<void> looked, resume;
    std::string firstRect, rectAfter, steadyAfter;
    unsigned steadyRequests = 1;
    std::thread idle([&] {
        firstRect = RectOf(inner);
        RectOf(steady);
        looked.set_value();
        resume.get_future().wait();
        rectAfter = RectOf(inner);
        const unsigned mark = ThreadDisplayTesting::RequestMark();
        steadyAfter = RectOf(steady);
        steadyRequests = RequestsSince(mark);
    });
    looked.get_future().wait();
    int fd = -1;
    for (const auto& open : OpenSocketDescriptors())
        if (!before.count(open.first)) fd = open.first;
    EXPECT_EQ(firstRect, "50,25,100,85");
    EXPECT_TRUE(Watched(top));
    EXPECT_TRUE(Watched(steady));

    // Far more change events than the socket holds.
    for (int i = 0; i < 20000; ++i) {
        const uint32_t values[] = {static_cast<uint32_t>(100 + i % 50), 200};
        xcb_configure_window(m_pConnection, top, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    }
    Sync();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool topWatched = true, innerWatched = true;
    int unread = -1;
    for (;;) {
        topWatched = Watched(top);
        innerWatched = Watched(inner);
        unread = Unread(fd);
        if ((!topWatched && !innerWatched && unread == 0) || std::chrono::steady_clock::now() > deadline) break;
        usleep(20 * 1000);
    }
    EXPECT_NE(fd, -1) << "the thread's connection was not found";
    EXPECT_EQ(unread, 0) << "change events wait for the idle thread";
    EXPECT_FALSE(topWatched);
    EXPECT_FALSE(innerWatched);
    EXPECT_TRUE(Watched(steady));

    resume.set_value();
    idle.join();
    EXPECT_EQ(rectAfter, "159,205,209,265");
    EXPECT_EQ(steadyAfter, "600,500,630,540");
    EXPECT_EQ(steadyRequests, 0u);
}

}  // namespace
