// Test access to the firmware part's private state: the running versions it
// recorded and the firmware files it knows.
#pragma once

#include "NotificationFirmware.h"

class CNotificationFirmwareTesting {
public:
    static bool HasRecord(CNotificationFirmware& f, int board, int sector) {
        return f.m_runningVersions.contains(CNotificationFirmware::RecordKey(board, sector));
    }
    static CurrentFirmwareVersionInfo Record(CNotificationFirmware& f, int board, int sector) {
        return f.m_runningVersions.value(CNotificationFirmware::RecordKey(board, sector));
    }
    static int FileCount(const CNotificationFirmware& f) { return f.m_firmwareFiles.size(); }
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
