// Event-handler interfaces of the board SDK.
//
// A program derives from these and registers an object with a facade: one
// handler per family for SDK2, any number per family for SDK3. Every
// operation is virtual with an empty default body, so a program overrides
// only what it needs; the order of the declarations is the order of the
// virtual tables and must not change.
//
// Text, buffer, list and window arguments point into the decoded message and
// are valid only during the call. Enumeration arguments are 32-bit ints.
//
// Operations run on the thread that dispatches the engine's queue: the
// program's own thread when its main handler asks to dispatch later, the
// delivering thread otherwise. OnVXSDKBoardStatusChange can also run on the
// thread of a board-cache query that fetched the first board list. A handler
// must stay alive while registered and must not be destroyed from inside one
// of its own operations. Dropping it (SetEventHandler with another handler or
// null, RemoveEventHandler) returns once none of its operations is running,
// so it may be destroyed right after; dropped from inside one of its own
// operations, it returns at once.
//
// Never call a blocking request from a handler on the incoming-queue thread
// (a program that dispatches at once, on the delivering thread): that thread
// delivers the replies, so the request can only end by its time-out, and
// blocking requests of other threads wait behind it. The board-cache getters
// count here: they may fetch the board list on first use (a blocking
// request) when no list has arrived since the last (re)connection. One-way
// sends are fine from any handler; they never wait for a blocking request.
#pragma once

#include "VXSDKEnums.h"
#include "VXSDKTypes.h"
#include "VXSDKWnd.h"

// SDK2 main family.
class CVXSDK2EventHandler {
public:
    virtual ~CVXSDK2EventHandler() {}

    virtual void OnXYDown(int, int, int, int) {}
    virtual void OnXYMove(int, int, int, int) {}
    virtual void OnXYUp(int, int, int, int) {}
    virtual void OnXYHover(int, int, int, int) {}
    virtual void OnXYNonProjectedDown(int, int, int, int) {}
    virtual void OnXYNonProjectedMove(int, int, int, int) {}
    virtual void OnXYNonProjectedUp(int, int, int, int) {}
    virtual void OnXYNonProjectedHover(int, int, int, int) {}
    virtual void OnXMLAnnotW(wchar_t*) {}
    virtual void OnXMLAnnotA(char*) {}
    virtual void OnNoTool(int) {}
    virtual void OnPen(int) {}
    virtual void OnEraser(int) {}
    virtual void OnRectangle(int) {}
    virtual void OnLine(int) {}
    virtual void OnCircle(int) {}
    virtual void OnStamp(int) {}
    virtual void OnXMLToolChangeW(int, wchar_t*) {}
    virtual void OnXMLToolChangeA(int, char*) {}
    virtual void OnPrint(int) {}
    virtual void OnNext(int) {}
    virtual void OnPrevious(int) {}
    virtual void OnClear(int) {}
    virtual void OnVXSDKBoardStatusChange() {}
    virtual void OnAttributionStateChange(VXSDK_ATTR_STATE) {}
    // Called on the delivering thread each time a message has been queued;
    // true means the program dispatches later itself (VXSDKProcessData).
    virtual bool OnMessageReceived() { return false; }
};

// SDK2 advanced family.
class CVXSDK2AdvancedEventHandler {
public:
    virtual ~CVXSDK2AdvancedEventHandler() {}

    virtual void OnTavoTrackerData(int, unsigned char, unsigned char, unsigned char) {}
    virtual void OnTavoTrackerDataEx(int, int, CVXSDKCameraTargetList*) {}
    virtual void OnTavoRawWidthHeight(int, int, int) {}
    virtual void OnTavoAspectRatioAndDeltaAngles(double, double, double, double, double) {}
    virtual void OnTavoCameraPositions(int, float, float, float, float) {}
    virtual void OnXYDownRaw(int, int, int, int) {}
    virtual void OnXYMoveRaw(int, int, int, int) {}
    virtual void OnXYUpRaw(int, int, int, int) {}
    virtual void OnXYHoverRaw(int, int, int, int) {}
    virtual void OnRightMouse(int) {}
    virtual void OnMiddleMouse(int) {}
    virtual void OnFloatMouse(int) {}
    virtual void OnKeyboard(int) {}
    virtual void OnPenTrayButton(VXSDK_BUTTON_ACTION, int) {}
    virtual void OnTavoMultiPointerMode(int, bool) {}
    virtual void OnMouseStateChange(VXSDK_MOUSE_STATE) {}
    virtual void OnRawDataFromController(int, int, unsigned char*, int) {}
    virtual void OnMultiPointContact(CVXSDKContactList&) {}
    virtual void OnGestureDown(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float) {}
    virtual void OnGestureMove(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float) {}
    virtual void OnGestureUp(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float) {}
    virtual void OnGestureDownEx(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float, int, int, int, int) {}
    virtual void OnGestureMoveEx(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float, int, int, int, int) {}
    virtual void OnGestureUpEx(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float, int, int, int, int) {}
    virtual void OnBoardCapabilities(int, VXSDK_BOARD_CAPABILITIES, int) {}
    virtual void OnProximityStateChange(int, VXSDK_PROXIMITY_STATE) {}
    virtual void OnWindowState(_VXSDK_WINDOW_STATE, CVXSDKWnd, _VXSDK_WND_FLAGS, int) {}
};

// SDK2 board-settings family.
class CVXSDK2BoardSettingsEventHandler {
public:
    virtual ~CVXSDK2BoardSettingsEventHandler() {}

    virtual void OnTavoCalibrateGotoNextPt(int) {}
    virtual void OnCalibrateTargetColorChange(int, int) {}
    virtual void OnTavoCalibrationError(int, _VXSDK_CALIBRATION_ERROR) {}
    virtual void OnVXSDKCameraEnumerationState(int) {}
    virtual void OnVXSDK3CameraSupportMode(int, bool) {}
    virtual void OnQZCalibrationStarted(int) {}
    virtual void OnQZCalibrationCanceled(int) {}
    virtual void OnQZCalibrationFinished(int) {}
    virtual void OnQZCalibrationStatus(int, int, int) {}
    virtual void OnQZCalibrationPointQuery(int, int, int, float, float) {}
    virtual void OnBringUpAcetate(bool, int) {}
    virtual void OnBringUpAcetateOnBoardOrTile(bool, int, int) {}
    virtual void OnErrorLogChanged() {}
    virtual void OnUpdateBatteryStatus(int, int) {}
    virtual void OnUpdateStylusTipStatus(int, int) {}
    virtual void OnRightClickBubble(int, int) {}
    virtual void OnUpdateLorixStatus(int, int) {}
    virtual void OnFerrypadMute(int, bool) {}
    virtual void OnBoardMute(int, bool) {}
    virtual void OnPenTrayExists(int, bool) {}
    virtual void OnBubbleNotification(int, _VXSDK_BUBBLE_NOTIFICATION_TYPE, int, int) {}
    virtual void OnGalvestBatteryStatus(int, int, int) {}
    virtual void OnVolume(int, _VXSDK_VOLUME_DEVICE, float) {}
    virtual void OnMute(int, _VXSDK_MUTE_DEVICE, bool) {}
    virtual void OnCalligraphicInkDefault(bool) {}
};

// SDK2 diagnostics family.
class CVXSDK2DiagEventHandler {
public:
    virtual ~CVXSDK2DiagEventHandler() {}

    virtual void OnTavoFWFlashCompletedPercentage(int) {}
    virtual void OnTavoFWFlashTotalPercentage(int) {}
    virtual void OnTavoFWFlashResult(bool) {}
    virtual void OnTavoAllCamsAlive(bool) {}
    virtual void OnTAVOFWFileNotFoundA(char*) {}
    virtual void OnTAVOFWFileNotFoundW(wchar_t*) {}
    virtual void OnTavoFWFlashWizardResult(int) {}
    virtual void OnTavoCameraPixels(unsigned char*, int, TAVO_TARGET, unsigned char) {}
    virtual void OnTavoDeviceTargetSectorInProgress(int, int, int) {}
    virtual void OnRow_Delay(int, int, int) {}
    virtual void OnFrame_Delay(int, int, int) {}
    virtual void OnStart_Col(int, int, int) {}
    virtual void OnStart_Row(int, int, int) {}
    virtual void OnAtod_Gain(int, unsigned char, unsigned char, unsigned char) {}
    virtual void OnRow_Integration(int, int, int) {}
    virtual void OnTavoCamSerialNumsW(int, TAVO_TARGET, wchar_t*, int) {}
    virtual void OnTavoCamSerialNumsA(int, TAVO_TARGET, char*, int) {}
    virtual void OnTavoFwVersions(int, TAVO_TARGET, unsigned char, int, int) {}
    virtual void OnTavoFwUpgradeInfo(TAVO_TARGET, unsigned char, int, int) {}
    virtual void OnTavoFwChecksums(int, TAVO_TARGET, unsigned char, unsigned long) {}
    virtual void OnFirmwareChecksumsW(int, TAVO_TARGET, unsigned char, wchar_t*) {}
    virtual void OnFirmwareChecksumsA(int, TAVO_TARGET, unsigned char, char*) {}
    virtual void OnTavoCalibrationData(unsigned char*, int) {}
    virtual void OnDeviceCheckUpgrade(int, int) {}
    virtual void OnDeviceFlashPercentage(int) {}
    virtual void OnDeviceFlashStep(int) {}
    virtual void OnDeviceFlashError(int) {}
    virtual void OnDeviceHardwareVersionA(TAVO_TARGET, char*, int) {}
    virtual void OnDeviceHardwareVersionWithBoardA(int, TAVO_TARGET, const char*) {}
    virtual void OnDeviceHardwareVersionWithBoardW(int, TAVO_TARGET, const wchar_t*) {}
    virtual void OnGetHardwareParameter(int, _VXSDK_HARDWARE_PARAMETER, double) {}
    virtual void OnGetIntHardwareParameter(int, _VXSDK_INT_HARDWARE_PARAMETER, unsigned int) {}
    virtual void OnVDQScalerVersion(int, int, int, int, int) {}
};

// SDK3 main family: the projected XY operations name the target window first.
class CVXSDK3EventHandler {
public:
    virtual ~CVXSDK3EventHandler() {}

    virtual void OnXYDown(CVXSDKWnd&, int, int, int, int) {}
    virtual void OnXYMove(CVXSDKWnd&, int, int, int, int) {}
    virtual void OnXYUp(CVXSDKWnd&, int, int, int, int) {}
    virtual void OnXYHover(CVXSDKWnd&, int, int, int, int) {}
    virtual void OnXYNonProjectedDown(int, int, int, int) {}
    virtual void OnXYNonProjectedMove(int, int, int, int) {}
    virtual void OnXYNonProjectedUp(int, int, int, int) {}
    virtual void OnXYNonProjectedHover(int, int, int, int) {}
    virtual void OnXMLAnnotW(wchar_t*) {}
    virtual void OnXMLAnnotA(char*) {}
    virtual void OnNoTool(int) {}
    virtual void OnPen(int) {}
    virtual void OnEraser(int) {}
    virtual void OnRectangle(int) {}
    virtual void OnLine(int) {}
    virtual void OnCircle(int) {}
    virtual void OnXMLToolChangeW(int, wchar_t*) {}
    virtual void OnXMLToolChangeA(int, char*) {}
    virtual void OnPenTrayButton(VXSDK_BUTTON_ACTION, int) {}
    virtual void OnVXSDKBoardStatusChange() {}
    virtual void OnAttributionStateChange(VXSDK_ATTR_STATE) {}
};

// SDK3 advanced family.
class CVXSDK3AdvancedEventHandler {
public:
    virtual ~CVXSDK3AdvancedEventHandler() {}

    virtual void OnTavoTrackerData(int, unsigned char, unsigned char, unsigned char, unsigned char, unsigned short) {}
    virtual void OnTavoTrackerDataEx(int, int, CVXSDKCameraTargetList*) {}
    virtual void OnTavoRawWidthHeight(int, int, int) {}
    virtual void OnTavoAspectRatioAndDeltaAngles(double, double, double, double, double) {}
    virtual void OnTavoCameraPositions(int, float, float, float, float) {}
    virtual void OnXYDownRaw(int, int, int, int) {}
    virtual void OnXYMoveRaw(int, int, int, int) {}
    virtual void OnXYUpRaw(int, int, int, int) {}
    virtual void OnXYHoverRaw(int, int, int, int) {}
    virtual void OnTavoMultiPointerMode(int, bool) {}
    virtual void OnMouseStateChange(VXSDK_MOUSE_STATE) {}
    virtual void OnMultiPointContact(CVXSDKContactList&) {}
    virtual void OnGestureDown(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float) {}
    virtual void OnGestureMove(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float) {}
    virtual void OnGestureUp(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float) {}
    virtual void OnGestureDownEx(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float, int, int, int, int) {}
    virtual void OnGestureMoveEx(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float, int, int, int, int) {}
    virtual void OnGestureUpEx(int, CVXSDKWnd&, VXSDK_GESTURE_TYPE, int, int, float, float, int, int, int, int) {}
    virtual void OnBoardCapabilities(int, VXSDK_BOARD_CAPABILITIES, int) {}
    virtual void OnProximityStateChange(int, VXSDK_PROXIMITY_STATE) {}
    virtual void OnWindowState(_VXSDK_WINDOW_STATE, CVXSDKWnd, _VXSDK_WND_FLAGS, int) {}
    virtual void OnGetDeviceIsHIDOnly(int, bool) {}
};

// SDK3 board-settings family.
class CVXSDK3BoardSettingsEventHandler {
public:
    virtual ~CVXSDK3BoardSettingsEventHandler() {}

    virtual void OnTavoCalibrateGotoNextPt(int) {}
    virtual void OnCalibrateTargetColorChange(int, int) {}
    virtual void OnTavoCalibrationError(int, _VXSDK_CALIBRATION_ERROR) {}
    virtual void OnVXSDKCameraEnumerationState(int) {}
    virtual void OnVXSDK3CameraSupportMode(int, bool) {}
    virtual void OnQZCalibrationStarted(int) {}
    virtual void OnQZCalibrationCanceled(int) {}
    virtual void OnQZCalibrationFinished(int) {}
    virtual void OnQZCalibrationStatus(int, int, int) {}
    virtual void OnQZCalibrationPointQuery(int, int, int, float, float) {}
    virtual void OnBringUpAcetateOnBoardOrTile(bool, int, int) {}
    virtual void OnErrorLogChanged() {}
    virtual void OnUpdateBatteryStatus(int, int) {}
    virtual void OnUpdateStylusTipStatus(int, int) {}
    virtual void OnRightClickBubble(int, int) {}
    virtual void OnUpdateLorixStatus(int, int) {}
    virtual void OnBoardMute(int, bool) {}
    virtual void OnPenTrayExists(int, bool) {}
    virtual void OnBubbleNotification(int, _VXSDK_BUBBLE_NOTIFICATION_TYPE, int, int) {}
    virtual void OnGalvestBatteryStatus(int, int, int) {}
    virtual void OnVolume(int, _VXSDK_VOLUME_DEVICE, float) {}
    virtual void OnMute(int, _VXSDK_MUTE_DEVICE, bool) {}
    virtual void OnCalligraphicInkDefault(bool) {}
};

// SDK3 diagnostics family.
class CVXSDK3DiagEventHandler {
public:
    virtual ~CVXSDK3DiagEventHandler() {}

    virtual void OnTavoFWFlashCompletedPercentage(int) {}
    virtual void OnTavoFWFlashTotalPercentage(int) {}
    virtual void OnTavoFWFlashResult(bool) {}
    virtual void OnTavoAllCamsAlive(bool) {}
    virtual void OnTAVOFWFileNotFoundA(char*) {}
    virtual void OnTAVOFWFileNotFoundW(wchar_t*) {}
    virtual void OnTavoFWFlashWizardResult(int) {}
    virtual void OnTavoCameraPixels(unsigned char*, int, TAVO_TARGET, unsigned char) {}
    virtual void OnTavoDeviceTargetSectorInProgress(int, int, int) {}
    virtual void OnRow_Delay(int, int, int) {}
    virtual void OnFrame_Delay(int, int, int) {}
    virtual void OnStart_Col(int, int, int) {}
    virtual void OnStart_Row(int, int, int) {}
    virtual void OnAtod_Gain(int, unsigned char, unsigned char, unsigned char) {}
    virtual void OnRow_Integration(int, int, int) {}
    virtual void OnTavoCamSerialNumsW(int, TAVO_TARGET, wchar_t*, int) {}
    virtual void OnTavoCamSerialNumsA(int, TAVO_TARGET, char*, int) {}
    virtual void OnFwVersions(int, TAVO_TARGET, unsigned char, int, int) {}
    virtual void OnTavoFwUpgradeInfo(TAVO_TARGET, unsigned char, int, int) {}
    virtual void OnTavoFwChecksums(int, TAVO_TARGET, unsigned char, unsigned long) {}
    virtual void OnFirmwareChecksumsA(int, TAVO_TARGET, unsigned char, char*) {}
    virtual void OnFirmwareChecksumsW(int, TAVO_TARGET, unsigned char, wchar_t*) {}
    virtual void OnTavoCalibrationData(unsigned char*, int) {}
    virtual void OnDeviceCheckUpgrade(int, int) {}
    virtual void OnDeviceFlashPercentage(int) {}
    virtual void OnDeviceFlashStep(int) {}
    virtual void OnDeviceFlashError(int) {}
    virtual void OnDeviceHardwareVersionWithBoardA(int, TAVO_TARGET, const char*) {}
    virtual void OnDeviceHardwareVersionWithBoardW(int, TAVO_TARGET, const wchar_t*) {}
    virtual void OnGetHardwareParameter(int, _VXSDK_HARDWARE_PARAMETER, double) {}
    virtual void OnGetIntHardwareParameter(int, _VXSDK_INT_HARDWARE_PARAMETER, unsigned int) {}
    virtual void OnRawDataFromController(int, int, unsigned char*, int) {}
    virtual void OnVDQScalerVersion(int, int, int, int, int) {}
};

// SDK2 and SDK3 board-test families.
class CVXSDK2TestEventHandler {
public:
    virtual ~CVXSDK2TestEventHandler() {}

    virtual void OnBoardTestMsg(int, int) {}
};

class CVXSDK3TestEventHandler {
public:
    virtual ~CVXSDK3TestEventHandler() {}

    virtual void OnBoardTestMsg(int, int) {}
};

// The SDK3 message-received handler: called on the delivering thread each
// time a message has been queued, unless an SDK2 main handler is registered.
// The program must then call CVXSDK3::VXSDKProcessData to have the events
// raised.
class CVXSDK3MessageReceivedEventHandler {
public:
    virtual ~CVXSDK3MessageReceivedEventHandler() {}

    virtual void OnMessageReceived() = 0;
};

// Older interfaces, still declared. The engine's pointers to them are always
// null, so they receive nothing.
class CVXSDK {
public:
    virtual ~CVXSDK() {}

    virtual void OnXYDown(int, int, int, int) {}
    virtual void OnXYMove(int, int, int, int) {}
    virtual void OnXYUp(int, int, int, int) {}
    virtual void OnXYNonProjectedDown(int, int, int, int) {}
    virtual void OnXYNonProjectedMove(int, int, int, int) {}
    virtual void OnXYNonProjectedUp(int, int, int, int) {}
    virtual void OnXMLAnnotW(wchar_t*) {}
    virtual void OnXMLAnnotA(char*) {}
    virtual void OnNoTool(int) {}
    virtual void OnPen(int) {}
    virtual void OnEraser(int) {}
    virtual void OnRectangle(int) {}
    virtual void OnLine(int) {}
    virtual void OnCircle(int) {}
    virtual void OnStamp(int) {}
    virtual void OnPrint(int) {}
    virtual void OnNext(int) {}
    virtual void OnPrevious(int) {}
    virtual void OnClear(int) {}
    virtual void OnVXSDKBoardStatusChange() {}
};

class CVXSDKEX {
public:
    virtual ~CVXSDKEX() {}

    virtual void OnTavoTrackerData(int, unsigned char, unsigned char, unsigned char) {}
    virtual void OnTavoRawWidthHeight(int, int, int) {}
    virtual void OnTavoAspectRatioAndDeltaAngles(double, double, double, double, double) {}
    virtual void OnTavoCameraPositions(int, float, float, float, float) {}
    virtual void OnXYDownRaw(int, int, int, int) {}
    virtual void OnXYMoveRaw(int, int, int, int) {}
    virtual void OnXYUpRaw(int, int, int, int) {}
    virtual void OnRightMouse(int) {}
    virtual void OnMiddleMouse(int) {}
    virtual void OnFloatMouse(int) {}
    virtual void OnKeyboard(int) {}
    virtual void OnTavoCalibrateGotoNextPt(int) {}
    virtual void OnTavoCalibrationError(int, _VXSDK_CALIBRATION_ERROR) {}
    virtual void OnTavoFWFlashCompletedPercentage(int) {}
    virtual void OnTavoFWFlashTotalPercentage(int) {}
    virtual void OnTavoFWFlashResult(bool) {}
    virtual void OnTavoAllCamsAlive(bool) {}
    virtual void OnTavoCameraPixels(unsigned char*, int, TAVO_TARGET, unsigned char) {}
    virtual void OnTavoCalibrationData(unsigned char*, int) {}
    virtual void OnBoardTestMsg(int, int) {}
};
