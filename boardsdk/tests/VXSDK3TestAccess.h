// Test access to the SDK3 main facade's private state: its engine.
#pragma once

#include "VXSDK3.h"
#include "VXSDKInternal.h"

class CVXSDK3Testing {
public:
    static CVXSDKInternal* Engine(CVXSDK3& sdk) { return sdk.m_pVXSDKInternal; }
};
