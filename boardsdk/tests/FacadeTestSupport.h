// Shared pieces of the facade tests: both families on private engines, and
// the test side of the SDK3 main facade (VXSDK3TestAccess.h).
#pragma once

#include <vector>

#include "VXSDK2.h"
#include "VXSDK3.h"
#include "VXSDK3TestAccess.h"
#include "VXSDKInternal.h"

namespace enginetest {

// Every facade, SDK2 and SDK3 each on a private engine: two connections.
struct SFacades {
    CVXSDK2 sdk{true};
    CVXSDK2Advanced advanced{&sdk};
    CVXSDK2BoardSettings settings{&sdk};
    CVXSDK2Diag diag{&sdk};
    CVXSDK2Test test{&sdk};
    CVXSDK3 sdk3;
    CVXSDK3Advanced advanced3{sdk3};
    CVXSDK3BoardSettings settings3{sdk3};
    CVXSDK3Diag diag3{sdk3};
    CVXSDK3Test test3{sdk3};
    CVXSDKWnd window{0x303};

    std::vector<CVXSDKInternal*> Engines() { return {sdk.GetVXSDKInternal(), CVXSDK3Testing::Engine(sdk3)}; }
};

}  // namespace enginetest
