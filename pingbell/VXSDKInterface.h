// The board SDK facades that the host window owns and hands by address to
// the notification rules, the firmware-update check and the board-lock
// controller. None of the pointers is owned by the record.
#pragma once

class CVXSDK2;
class CVXSDK2Advanced;
class CVXSDK2BoardSettings;
class CVXSDK2Diag;
class CVXSDK3BoardSettings;

struct VXSDKInterface {
    CVXSDK2* pVXSDK2 = nullptr;
    CVXSDK2Advanced* pVXSDK2Advanced = nullptr;
    CVXSDK2BoardSettings* pVXSDK2BoardSettings = nullptr;
    CVXSDK2Diag* pVXSDK2Diag = nullptr;
    CVXSDK3BoardSettings* pVXSDK3BoardSettings = nullptr;
};
