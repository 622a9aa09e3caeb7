// Enumerated values of the board SDK. They travel as 32-bit ints on the wire
// and in the event operations, so each is an int type; the values are
// whatever the board service sends and are passed through unchanged.
#pragma once

typedef int VXSDK_ATTR_STATE;
typedef int TAVO_TARGET;
typedef int VXSDK_BUTTON_ACTION;
typedef int VXSDK_MOUSE_STATE;
typedef int VXSDK_GESTURE_TYPE;
typedef int VXSDK_BOARD_CAPABILITIES;
typedef int VXSDK_PROXIMITY_STATE;
typedef int _VXSDK_WINDOW_STATE;
typedef int _VXSDK_WND_FLAGS;
typedef int _VXSDK_CALIBRATION_ERROR;
typedef int _VXSDK_BUBBLE_NOTIFICATION_TYPE;
typedef int _VXSDK_VOLUME_DEVICE;
typedef int _VXSDK_MUTE_DEVICE;
typedef int _VXSDK_HARDWARE_PARAMETER;
typedef int _VXSDK_INT_HARDWARE_PARAMETER;
typedef int VXSDK_TOOL_CHANGE_TYPE;
typedef int _VXSDK_APP_SETTING;
typedef int VXSDK_GESTURE_EVENT_FLAG;
typedef int VXSDK_MOUSE_EVENT_FLAG;
typedef int _VXSDK_GET_BOARD_DOUBLE_SETTING;
typedef int _VXSDK_SET_BOARD_DOUBLE_SETTING;
typedef int _VXSDK_WRITABLE_HARDWARE_PARAMETER;
typedef int _VXSDK_USAGE_METRIC;
typedef int VXSDK_PEN_TRAY_TOOL;
typedef int TAVO_FW_SECTOR;
typedef int VXSDK_TOOL_DETAIL;
typedef int VXSDK_GREYFERN_PEN_ACTION;
typedef int VXSDK_CAPTURE_FLAG;
typedef int _VXSDK_BOARD_INT_SETTING;
typedef int _VXSDK_USAGE_MONITOR_COMMAND;
typedef int _VXSDK_INT_WRITABLE_HARDWARE_PARAMETER;
typedef int _VXSDK_QUERY_HARDWARE_PARAMETER;
typedef int _VXSDK_PROJECTOR_STATE;
typedef int _VXSDK_DEVICE_SEARCH_TYPE;
typedef int _VXSDK_DEVICE_PROPERTY_TYPE;
