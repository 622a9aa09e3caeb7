// Definitions made from the facades' operation tables (see VXSDK2.h for
// the rows and their shapes). Private to the facades' source files: before
// expanding a table, VXSDK_FACADE names the class being defined, and every
// facade keeps its engine in m_pVXSDKInternal.
#pragma once

#include "VXSDKInternal.h"

// Every facade registers with the service under this id.
constexpr int VXSDK_REGISTRATION_ID = 2;

#define VXSDK_DEFINE(Shape, Result, Name, Params, ...) VXSDK_DEFINE_##Shape(Result, Name, Params, __VA_ARGS__)

// F: the engine call's result.
#define VXSDK_DEFINE_F(Result, Name, Params, ...) \
    Result VXSDK_FACADE::Name Params { return m_pVXSDKInternal->__VA_ARGS__; }
// V: the engine's out-parameter through a local that starts at 0 (false);
// the engine's status is dropped.
#define VXSDK_DEFINE_V(Result, Name, Params, ...) \
    Result VXSDK_FACADE::Name Params {            \
        Result result{};                          \
        m_pVXSDKInternal->__VA_ARGS__;            \
        return result;                            \
    }
// S: true exactly when the engine returns 0.
#define VXSDK_DEFINE_S(Result, Name, Params, ...) \
    Result VXSDK_FACADE::Name Params { return m_pVXSDKInternal->__VA_ARGS__ == 0; }
// O: the engine call's value into an out-parameter; always 0.
#define VXSDK_DEFINE_O(Result, Name, Params, Target, ...) \
    Result VXSDK_FACADE::Name Params {                    \
        Target = m_pVXSDKInternal->__VA_ARGS__;           \
        return 0;                                         \
    }
// P: no engine call.
#define VXSDK_DEFINE_P(Result, Name, Params, ...) \
    Result VXSDK_FACADE::Name Params { return __VA_ARGS__; }

// The shared value getters, SDK2 form: the value itself.
#define VXSDK2_DEFINE_VALUE(Result, Name, Op, Params, Args) \
    VXSDK_DEFINE_V(Result, Name, Params, Op(VXSDK_UNPAREN Args, result))
#define VXSDK2_DEFINE_VALUE0(Result, Name, Op) VXSDK_DEFINE_V(Result, Name, (), Op(result))

// The shared value getters, SDK3 form: the engine's status, the value in
// the last parameter.
#define VXSDK3_DEFINE_VALUE(Result, Name, Op, Params, Args) \
    VXSDK_DEFINE_F(int, Name, (VXSDK_UNPAREN Params, Result & value), Op(VXSDK_UNPAREN Args, value))
#define VXSDK3_DEFINE_VALUE0(Result, Name, Op) VXSDK_DEFINE_F(int, Name, (Result & value), Op(value))

// The diagnostics operations shared under two names.
#define VXSDK2_DEFINE_RENAMED(Result, Name2, Name3, Params, Call) VXSDK_DEFINE_F(Result, Name2, Params, Call)
#define VXSDK3_DEFINE_RENAMED(Result, Name2, Name3, Params, Call) VXSDK_DEFINE_F(Result, Name3, Params, Call)

// Construction of the SDK2 sub-facades: the lender's engine, or the shared
// one (counted) without a lender.
#define VXSDK2_SUB_FACADE_LIFETIME(Class)                                                                 \
    Class::Class(CVXSDK2* sdk)                                                                            \
        : m_pVXSDKInternal(sdk ? sdk->GetVXSDKInternal() : CVXSDKInternal::CreateSingleInstance(VXSDK_REGISTRATION_ID)),      \
          m_bSharedEngine(sdk == nullptr) {}                                                              \
    Class::~Class() {                                                                                     \
        if (m_pVXSDKInternal && m_bSharedEngine) CVXSDKInternal::ReleaseSingleInstance();                 \
    }

// Construction of the SDK3 sub-facades: the engine of their CVXSDK3.
#define VXSDK3_SUB_FACADE_LIFETIME(Class)                                   \
    Class::Class(CVXSDK3& sdk) : m_pVXSDKInternal(sdk.m_pVXSDKInternal) {} \
    Class::~Class() {}
