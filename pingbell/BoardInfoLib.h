// Board values the notification program reads, and small helpers over the
// SDK2 facades shared by the rules, the firmware check and the lock
// controller.
#pragma once

#include <map>
#include <tuple>
#include <utility>

#include "VXSDKTypes.h"

class CVXSDK2;
class CVXSDK2Advanced;
class CVXSDK2BoardSettings;
class CVXSDK2Diag;

// Board int settings.
enum {
    kIntSettingSecondLock = 40,       // a second lock state; read only
    kIntSettingTouchRecognition = 46, // touch recognition enabled (1)
    kIntSettingLocked = 47,           // board locked (1) or not (0)
    kIntSettingPencilUsage = 57,      // pencil usage counter
};

// Device properties.
enum {
    kDevicePropProductId = 6,
    kDevicePropCalibrationValue = 9,
    kDevicePropBoardKind = 10,        // 7 a pencil board, 2 a wireless slate
    kDevicePropCapabilityQuery = 13,  // bit 7: ask capability 2
    kDevicePropAltProductId = 17,
    kDevicePropK5T = 69,              // byte value 2 marks a K5T board
    kDevicePropTouchRecognition = 73,
    kDevicePropFirmwareState = 74,    // VESPERL_FIRMWARE_STATE
    kDevicePropCanCalibrate = 122,
};

// Device-property search types.
enum {
    kSearchByUSBProductId = 1,
    kSearchByModel = 4,
};

const int kBoardKindSlate = 2;
const int kBoardKindPencil = 7;
const int kBoardStatusConnected = 0;

// Keeps no pointer; true. The host window calls it with its facades after
// construction and with four nulls before destruction.
bool BI_SetSDK2Pointers(CVXSDK2* sdk2, CVXSDK2Advanced* advanced, CVXSDK2BoardSettings* settings, CVXSDK2Diag* diag);

// One device property of the given search type and key; the record's text
// is released before returning, so only its number fields are kept. A
// failed request reads as all zero.
_VXSDK_DEVICE_PROPERTY ReadDeviceProperty(CVXSDK2BoardSettings* settings, int searchType, int key, int property);
// The same for the board's model number (search type 4).
_VXSDK_DEVICE_PROPERTY ReadModelProperty(CVXSDK2BoardSettings* settings, int board, int property);

// The answers of one pass over the board list. Each device property (by
// search type, key and property) and each board int setting is asked of the
// service at most once while the pass lives; later questions of the same
// pass reuse the answer, failed ones included. A scan that examines every
// board for every newly connected board then costs n requests, not n x n.
class CBoardQueryPass {
public:
    explicit CBoardQueryPass(CVXSDK2BoardSettings* settings) : m_pSettings(settings) {}
    // As ReadDeviceProperty.
    _VXSDK_DEVICE_PROPERTY DeviceProperty(int searchType, int key, int property);
    // As CVXSDK2BoardSettings::VXSDKGetBoardIntSetting (0 when it fails).
    unsigned int IntSetting(int setting, int board);

private:
    CVXSDK2BoardSettings* m_pSettings;
    std::map<std::tuple<int, int, int>, _VXSDK_DEVICE_PROPERTY> m_Properties;
    std::map<std::pair<int, int>, unsigned int> m_IntSettings;
};
