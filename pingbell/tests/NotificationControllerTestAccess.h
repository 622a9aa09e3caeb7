// Test access to the notification controller's private state: its logic
// and firmware parts, its bubbles, its SDK interface and engines, whether it
// is attached and whether a data signal is pending.
#pragma once

#include <QList>

#include "GenericBubble.h"
#include "NotificationController.h"
#include "VXSDKInternal.h"

class CNotificationControllerTesting {
public:
    static CNotificationLogic& Logic(CNotificationController& c) { return *c.m_pLogic; }
    static CNotificationFirmware& Firmware(CNotificationController& c) { return *c.m_pFirmware; }
    static const QList<CGenericBubble*>& Bubbles(CNotificationController& c) { return c.m_bubbles; }
    static VXSDKInterface* Sdk(CNotificationController& c) { return &c.m_VXSDKInterface; }
    static bool Attached(CNotificationController& c) { return c.m_bAttached; }
    static bool DataSignalPending(CNotificationController& c) { return c.m_DataSignal.Pending(); }
    // Both engines have a connection that the program has been shown.
    static bool EnginesConnected(CNotificationController& c) {
        return c.m_pVXSDK2->GetVXSDKInternal()->IsConnected() && c.m_VXSDK3.GetVXSDKInternal()->IsConnected();
    }
};
