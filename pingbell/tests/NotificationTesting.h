// Test access to the notification program's private state: the friends that
// NotificationController.h, NotificationLogic.h and NotificationFirmware.h
// name, each defined here once for every test and benchmark.
#pragma once

#include <QList>
#include <QTimer>

#include "GenericBubble.h"
#include "NotificationController.h"
#include "NotificationFirmware.h"
#include "NotificationLogic.h"
#include "VXSDKInternal.h"

// Opens private members of the controller, its rules object and its firmware check to tests,
// through static methods. The controller is the way in: a test takes the rules or firmware object
// from it and passes that to the matching helper class. Results that are references or pointers
// lead into the live objects, so they follow later changes and must not outlive the controller,
// while flags, counts, board lists and records are copies made at the call.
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

class CNotificationLogicTesting {
public:
    static QTimer* Timer(CNotificationLogic& l, unsigned int n) { return l.TimerById(n); }
    static int Ticks(CNotificationLogic& l) { return l.m_iBoardConnectedTicks; }
    static QList<int> ConnectedBoards(CNotificationLogic& l) { return l.m_connectedBoards; }
    // The real periods stay; the tests call the time-out slots themselves.
    static void StopTimers(CNotificationLogic& l) {
        // The timers are numbered from 1, and every number up to 4 must name an existing timer.
        for (unsigned int n = 1; n <= 4; ++n) l.TimerById(n)->stop();
    }
};

class CNotificationFirmwareTesting {
public:
    static bool HasRecord(CNotificationFirmware& f, int board, int sector) {
        return f.m_runningVersions.contains(CNotificationFirmware::RecordKey(board, sector));
    }
    static CurrentFirmwareVersionInfo Record(CNotificationFirmware& f, int board, int sector) {
        // An absent key gives a default-constructed record, so a caller that must tell missing
        // from empty asks HasRecord first.
        return f.m_runningVersions.value(CNotificationFirmware::RecordKey(board, sector));
    }
    static int FileCount(const CNotificationFirmware& f) { return f.m_firmwareFiles.size(); }
    // The record goes into the firmware object's list as a raw pointer, and nothing is freed here.
    static void AddFile(CNotificationFirmware& f, int v1, int v2, int v3, int v4, int product, int sector) {
        FirmwareVersionInfo* info = new FirmwareVersionInfo;
        info->iV1 = v1;
        info->iV2 = v2;
        info->iV3 = v3;
        info->iV4 = v4;
        info->iProductId = product;
        info->iSector = sector;
        f.m_firmwareFiles.append(info);
    }
};
