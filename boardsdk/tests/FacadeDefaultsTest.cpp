// What the facades answer while the service cannot be reached: every SDK2
// value getter reads 0, false or its engine's named default, and the SDK3
// operations return their status codes, all without waiting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "FacadeTestSupport.h"

using namespace enginetest;

namespace {

// One row of a test table. The row holds a callable that takes the facades as an argument instead
// of holding them, so a whole table can be built before Check creates the facades it runs against.
struct SCase {
    // Points at a string literal, from #call or written by hand, so the row needs no copy and the
    // pointer outlives the table.
    const char* pszCall;
    std::function<double(SFacades&)> Call;
    // Results of type bool, int and double share this one type. The rows brace-initialize it, so
    // an integer or bool expectation has to be a constant that double holds exactly: false becomes
    // 0.0 and -3 becomes -3.0, while a runtime int would not compile.
    double dExpected;
};

// The call is written without its facade prefix: CASE(sdk.VXSDKGetToolWidth(1), 1) stores that
// text as the name and runs f.sdk.VXSDKGetToolWidth(1). The parameter name f is part of the
// contract, since some rows pass f.window. The lambda captures nothing, so a row can use only f,
// constants and variables with static storage, not locals of the test.
#define CASE(call, expected) \
    SCase { #call, [](SFacades& f) { return static_cast<double>(f.call); }, expected }

class FacadeDefaultsTest : public ::testing::Test {
protected:
    // Runs before each test body, and therefore before Check constructs any facade, so the port
    // file is already gone when the facades start.
    void SetUp() override { RemovePortFile(); }

    // With no service to find.
    static void Check(const std::vector<SCase>& cases) {
        // One set of facades serves the whole table, so the rows run in order on the same objects
        // and whatever state a call leaves behind is there for the next one.
        SFacades facades;
        // Guards the precondition of every row. If a service were reachable the expected defaults
        // would mean nothing, so the assertion leaves Check before the first call.
        ASSERT_FALSE(facades.advanced.VXSDKIsConnected());
        for (const SCase& c : cases) {
            // The rows share a single EXPECT_EQ, so its location alone cannot tell them apart; the
            // trace adds the call's text to a failure.
            SCOPED_TRACE(c.pszCall);
            // Exact comparison of doubles is fine here because the expected values are small whole
            // numbers. A mismatch does not stop the loop, so one run reports all the rows that
            // differ.
            EXPECT_EQ(c.Call(facades), c.dExpected);
        }
    }
};

// Not every expectation is zero: opacity reads 1.0, width 1, projected true and board status 4.
// The board number for pointer ID 0x1203 is 3, the last hex digit of the argument, so that answer
// depends on the input even without a service.
TEST_F(FacadeDefaultsTest, Sdk2ValueGettersReadTheirDefaults) {
    Check({
        // The default tool record.
        CASE(sdk.VXSDKGetToolType(1), 0),
        CASE(sdk.VXSDKGetToolColor(1), 0),
        CASE(sdk.VXSDKGetToolOpacity(1), 1.0),
        CASE(sdk.VXSDKGetToolFillColor(1), 0),
        CASE(sdk.VXSDKGetToolFillOpacity(1), 0.0),
        CASE(sdk.VXSDKGetToolWidth(1), 1),
        CASE(sdk.VXSDKIsABoardConnected(), false),
        CASE(sdk.VXSDKGetConnectedBoardCount(), 0),
        CASE(sdk.VXSDKGetBoardCount(), 0),
        CASE(sdk.VXSDKGetBoardNumberFromPointerID(0x1203), 3),
        // The default board record is projected.
        CASE(sdk.VXSDKIsBoardProjected(1), true),
        CASE(sdk.VXSDKGetCurrentBoard(), 0),
        CASE(sdk.VXSDKGetAttributionState(), 0),
        CASE(advanced.VXSDKIsConnected(), false),
        // A board not in the cache.
        CASE(advanced.VXSDKGetBoardStatus(1), 4),
        CASE(advanced.VXSDKGetPenTrayToolType(1), 0),
        CASE(advanced.VXSDKGetMouseState(), 0),
        CASE(advanced.VXSDKIsBoardGreyfern(1), false),
        CASE(advanced.VXSDKGetMyAppId(), 0),
        CASE(advanced.VXSDKRegisterProjectedWindowByNameW(L"window", true), false),
        CASE(advanced.VXSDKRegisterProjectedWindowByNameA("window", true), false),
        CASE(settings.VXSDKIsBoardGreyfern(1), false),
        CASE(settings.VXSDKIsBoardTormel(1), false),
        CASE(settings.VXSDKGetBoardModelNumber(1), 0),
        CASE(settings.VXSDKGetBoardIsMouseAssistOn(1), false),
        CASE(settings.VXSDKGetBoardIsDoHover(1), 0),
        CASE(settings.VXSDKGetBoardDoubleClickZoneSize(1), 0),
        CASE(settings.VXSDKGetBoardMouseAssistDoubleClickEdge(1), 0),
        CASE(settings.VXSDKGetBoardGestureRecognition(1), false),
        CASE(settings.VXSDKGetBoardIsSwapHorizontal(1), false),
        CASE(settings.VXSDKGetBoardIsSwapVertical(1), false),
        CASE(settings.VXSDKGetBoardIsSwapAxis(1), false),
        CASE(settings.VXSDKGetBoardIsSwapAuto(1), false),
        CASE(settings.VXSDKGetBoardOrientationPrecision(1), 0),
        CASE(settings.VXSDKGetBoardOrientAllow80Point(1), false),
        CASE(settings.VXSDKGetTavoSystemType(1), 0),
        CASE(settings.VXSDKGetPenTrayButtonAction(1, 2, true), 0),
        CASE(settings.VXSDKGetTouchHoldOn(1), false),
        CASE(settings.VXSDKGetHardwarePopupsOn(1), false),
        CASE(settings.VXSDKGetPDASetting(), false),
        CASE(settings.VXSDKGetPenFingerMode(1), 0),
        CASE(settings.VXSDKGetGreyfernPenAction(1), 0),
        CASE(settings.VXSDKGetBoardIsAuto(1), false),
        CASE(settings.VXSDKGetBoardFirmwareVersion(1), 0),
        CASE(settings.VXSDKGetBoardIsUSB(1), false),
        CASE(settings.VXSDKGetBoardUSBDongleVersion(1), 0),
        CASE(settings.VXSDKGetBoardUSBProductID(1), 0),
        CASE(settings.VXSDKAddBoardOnComPortW(L"/dev/ttyS0"), 0),
        CASE(settings.VXSDKAddBoardOnComPortA("/dev/ttyS0"), 0),
        CASE(settings.VXSDKGetBoardIsTiledModeOn(1), false),
        CASE(settings.VXSDKGetBoardIntSetting(0, 1), 0),
        CASE(diag.VXSDKGetTraceFlags(), 0),
        CASE(diag.VXSDKGetEnableUsageMonitor(), 0),
    });
}

// These getters need local variables to write to, which the single expression of CASE cannot
// declare, so the rows are spelled out. Only the return value is compared.
TEST_F(FacadeDefaultsTest, Sdk2GettersWithOutParametersReportTheirStatus) {
    Check({
        SCase{"sdk.VXSDKGetSoftwareVersion",
              [](SFacades& f) {
                  int a = 0, b = 0, c = 0, d = 0;
                  return static_cast<double>(f.sdk.VXSDKGetSoftwareVersion(&a, &b, &c, &d));
              },
              false},
        SCase{"advanced.VXSDKGetAttachedWndList",
              [](SFacades& f) {
                  CVXSDKWnd* windows = nullptr;
                  return static_cast<double>(f.advanced.VXSDKGetAttachedWndList(&windows));
              },
              0},
        SCase{"settings.VXSDKGetBoardDisplayRectangle",
              [](SFacades& f) {
                  // This SDK2 getter answers with the status -3 where the plain SDK2 value getters
                  // answer 0, the same code its SDK3 counterpart gives in the next test.
                  int a = 0, b = 0, c = 0, d = 0;
                  return static_cast<double>(f.settings.VXSDKGetBoardDisplayRectangle(1, &a, &b, &c, &d));
              },
              -3},
    });
}

// Out-parameters of the SDK3 cases, reset before each case.
struct SOut {
    // The members stand at namespace scope because the captureless lambdas of CASE could not reach
    // a test's locals. Four ints are needed since one call, such as VXSDKGetSoftwareVersion, fills
    // four at once.
    bool b = false;
    int i = 0, j = 0, k = 0, l = 0;
    // The SDK3 calls write through references, which bind only to a variable of the exact type,
    // hence a separate member for each width and signedness.
    unsigned int u = 0;
    unsigned short us = 0;
    unsigned char uc = 0;
    double d = 0;
    CVXSDKStringT<wchar_t> w;
    CVXSDKStringT<char> a;
    CVXSDKWndList list;
    _VXSDK_DEVICE_PROPERTY property;
} out;

// A return of 0 here mostly means that the call succeeded, with the answer in the out-parameter,
// which is not compared. VXSDKIsBoardProjected shows the difference: SDK2 returns true itself,
// SDK3 returns status 0 and leaves the value in out.b.
TEST_F(FacadeDefaultsTest, Sdk3OperationsReturnTheirStatusCodes) {
    Check({
        // Not available on this platform.
        CASE(sdk3.VXSDKWindowMoved(f.window), -4),
        CASE(sdk3.VXSDKWindowHasFocus(f.window, true), -4),
        CASE(sdk3.VXSDKWindowLevel(f.window, 1), -4),
        CASE(advanced3.VXSDKGetWindowWithFocusEx(f.window), -4),
        // Cache counts and the stored tool text: always 0.
        CASE(sdk3.VXSDKIsABoardConnected(out.b), 0),
        CASE(sdk3.VXSDKGetConnectedBoardCount(out.i), 0),
        CASE(sdk3.VXSDKGetBoardCount(out.i), 0),
        CASE(sdk3.VXSDKIsBoardProjected(1, out.b), 0),
        CASE(sdk3.VXSDKGetXMLToolW(1, out.w), 0),
        CASE(advanced3.VXSDKGetBoardModelNumber(1, out.uc), 0),
        // Values, not statuses.
        CASE(sdk3.VXSDKGetBoardNumberFromPointerID(0x1203), 3),
        CASE(sdk3.VXSDKGetAttributionState(), 0),
        CASE(sdk3.VXSDKGetToolWidth(1), 1),
        CASE(advanced3.VXSDKIsConnected(), false),
        CASE(advanced3.VXSDKGetBoardStatus(1), 4),
        // Not connected.
        CASE(sdk3.VXSDKGetSoftwareVersion(out.i, out.j, out.k, out.l), -3),
        CASE(sdk3.VXSDKGetCurrentBoard(out.i), -3),
        CASE(sdk3.VXSDKGetCurrentTool(), -3),
        CASE(sdk3.VXSDKSendToolChanges(1), -3),
        CASE(advanced3.VXSDKGetPenTrayToolType(1, out.i), -3),
        CASE(advanced3.VXSDKGetMouseState(out.i), -3),
        CASE(advanced3.VXSDKGetMyAppId(out.i), -3),
        CASE(advanced3.VXSDKRegisterProjectedWindowByNameW(L"window", true), -3),
        CASE(advanced3.VXSDKGetBoardDisplayRectangle(1, out.i, out.j, out.k, out.l), -3),
        CASE(advanced3.VXSDKGetAttachedWndList(out.list), -3),
        CASE(advanced3.VXSDKCaptureContacts(1, 0), -3),
        CASE(settings3.VXSDKGetBoardIsMouseAssistOn(1, out.b), -3),
        CASE(settings3.VXSDKGetBoardIsDoHover(1, out.i), -3),
        CASE(settings3.VXSDKGetBoardOrientationPrecision(1, out.i), -3),
        CASE(settings3.VXSDKGetBoardIsUSB(1, out.b), -3),
        CASE(settings3.VXSDKGetBoardUSBDongleVersion(1, out.us), -3),
        CASE(settings3.VXSDKGetBoardUSBProductID(1, out.us), -3),
        CASE(settings3.VXSDKGetBoardFriendlyPortNameW(1, out.w), -3),
        CASE(settings3.VXSDKGetBoardIntSetting(0, 1, out.u), -3),
        CASE(settings3.VXSDKGetBoardModelNameW(1, out.w), -3),
        CASE(settings3.VXSDKGetUPDDVersion(out.i, out.j, out.k), -3),
        CASE(settings3.VXSDKGetTavo3CameraSupportMode(1), -3),
        CASE(settings3.VXSDKAddBoardOnComPortA("/dev/ttyS0", out.i), -3),
        CASE(diag3.VXSDKGetTraceFlags(out.u), -3),
        CASE(diag3.VXSDKGetEnableUsageMonitor(out.i), -3),
        CASE(diag3.VXSDKGetFwVersions(1, 0), -3),
        CASE(diag3.VXSDKGetUsageMetric(0, out.d), -3),
        CASE(test3.VXSDKBoardTestCommand(1, 2, 3), -3),
        // This request asks without testing the connection.
        CASE(settings3.VXSDKGetBoardIsTiledModeOn(1, out.b), -2),
    });
}

}  // namespace
