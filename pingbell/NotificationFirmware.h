// The firmware-update check: compares the firmware that a connected board
// runs with the firmware files in the drivers' firmware folder and, when a
// file is newer, shows the update panel (bubble 6), whose "Update now"
// starts the firmware updater. Fed by the board's answers to the rules'
// version and capability queries; runs on the GUI thread.
//
// Firmware files: "<Drivers Directory>/Firmware/TW7/*.bin" named
// "<product id in hex>-<V1>.<V2>.<V3>.<V4>-<kind>...", where the kind field
// starts with "app" (application, sector 2) or "boot" (bootloader, sector
// 0), without regard to case. The product id is strict hex; each version
// number is a strict decimal or exactly -1, a wildcard that matches any
// running number. Other names are ignored.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <cstdint>

class CNotificationController;
struct VXSDKInterface;

struct FirmwareVersionInfo {
    int iV1 = 0, iV2 = 0, iV3 = 0, iV4 = 0;
    int iProductId = 0;
    int iSector = 0;
};

struct CurrentFirmwareVersionInfo {
    int iV1 = -1, iV2 = -1, iV3 = -1, iV4 = -1;
    int iProductId = -1;
    int iSector = -1;
    bool bFirstHalfSeen = false;
    bool bSecondHalfSeen = false;
    bool bCapability = false;
};

// The byte value of device property 74: how a board reports its version.
enum VESPERL_FIRMWARE_STATE {
    eVesperlOneMessage = 1,
    eVesperlTwoMessages = 2,
};

class CNotificationFirmware : public QObject {
    Q_OBJECT
public:
    static const int kSectorBootloader = 0;
    static const int kSectorApplication = 2;
    // At most one update panel in this many seconds.
    static const uint32_t kPanelGuardSeconds = 60;

    CNotificationFirmware(CNotificationController* controller, VXSDKInterface* sdk);
    ~CNotificationFirmware() override;

    void OnBoardCapabilities(int board, int capability, int value);
    void OnTavoFwVersions(int board, int target, unsigned char part, int high, int low);

    static bool GetFWVerFromFileName(const QString& fileName, int productId, int sector, int& v1, int& v2, int& v3,
                                     int& v4);
    void RetrieveCompatibleFirmwareFiles(int productId, int sector);
    static void DetermineCurrentFirmwareVersion(CurrentFirmwareVersionInfo& record, int high, int low, int state);
    bool IsNewerFirmwareVersion(const CurrentFirmwareVersionInfo& record) const;
    bool CheckNonVesperlFirmware(CurrentFirmwareVersionInfo& record, int high, int low);
    void CreateBubbleNewFirmware(int board, int style);
    static uint32_t GetLocalSystemTimeInSeconds();

    // The map key of a running board part.
    static int RecordKey(int board, int sector) { return board | sector << 24; }
    // True while an update panel was shown less than kPanelGuardSeconds
    // before `now` (both as unsigned 32-bit seconds, so the difference
    // never overflows, also after 2038).
    static bool WithinPanelGuard(uint32_t now, uint32_t lastPanel) { return now - lastPanel < kPanelGuardSeconds; }

private:
    friend class CNotificationFirmwareTesting;

    void CleanFWFiles(int productId, int sector);
    CurrentFirmwareVersionInfo RunningRecord(int board, int sector) const;
    bool CompareWithFiles(CurrentFirmwareVersionInfo& record, int productId);

    VXSDKInterface* m_pSDK = nullptr;
    CNotificationController* m_pController = nullptr;
    QList<FirmwareVersionInfo*> m_firmwareFiles;
    QMap<int, CurrentFirmwareVersionInfo> m_runningVersions;
};
