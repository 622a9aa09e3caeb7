#include "BoardInfoLib.h"

#include "VXSDK2.h"

bool BI_SetSDK2Pointers(CVXSDK2*, CVXSDK2Advanced*, CVXSDK2BoardSettings*, CVXSDK2Diag*) { return true; }

_VXSDK_DEVICE_PROPERTY ReadDeviceProperty(CVXSDK2BoardSettings* settings, int searchType, int key, int property) {
    _VXSDK_DEVICE_PROPERTY value;
    if (!settings) return value;
    if (settings->VXSDKGetDeviceProperty(searchType, key, property, value) != 0) {
        delete[] value.pszValue;
        return _VXSDK_DEVICE_PROPERTY();
    }
    delete[] value.pszValue;
    value.pszValue = nullptr;
    return value;
}

_VXSDK_DEVICE_PROPERTY ReadModelProperty(CVXSDK2BoardSettings* settings, int board, int property) {
    if (!settings) return _VXSDK_DEVICE_PROPERTY();
    return ReadDeviceProperty(settings, kSearchByModel, settings->VXSDKGetBoardModelNumber(board), property);
}
