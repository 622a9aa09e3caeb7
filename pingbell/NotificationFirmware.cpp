/*
 * Compares the firmware numbers a board reports with the names of the .bin files in the drivers'
 * folder and shows the update panel when a file offers a higher version. A version report first
 * passes the panel guard and the connection check, then fills the record of its board and sector,
 * in one message or in two halves, before the folder is listed again and the comparison runs.
 * Records are handled as copies, so a change counts once it is inserted into m_runningVersions
 * again. Capability answers go into the same records and decide which product id is searched for,
 * so they need to be in before a version is complete.
 */
#include "NotificationFirmware.h"

#include <QDir>
#include <QRegularExpression>
#include <climits>
#include <sys/time.h>

#include "BoardInfoLib.h"
#include "NotificationController.h"
#include "Preference.h"
#include "VXSDK2.h"
#include "VXSDKInterface.h"

namespace {

const wchar_t* const kSettingsDomain = L"com.ornexsoft.Registry";
const wchar_t* const kBoardToolsKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Board Tools";
const wchar_t* const kInstallInfoKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";
const wchar_t* const kLastCheckLow = L"LastNewFirmwareCheckTimeLow";
const wchar_t* const kLastCheckHigh = L"LastNewFirmwareCheckTimeHigh";
const int kPerUserHive = 1;
const int kMachineHive = 0;
// Must equal the target that the rules pass to VXTavoGetFwVersions, as answers for another target
// are dropped.
const int kFirmwareTarget = 8;
const int kCapabilityFirmware = 2;
// Replaces the board's own product id in the file search once the board has answered capability 2
// with the value 1.
const int kCapabilityProductId = 101;

// A strict decimal (no sign, no blank, within int) or exactly "-1".
bool ParseVersionNumber(const QString& text, int& value) {
    // The wildcard is taken before the digit test, which would refuse its minus sign.
    if (text == QLatin1String("-1")) {
        value = -1;
        return true;
    }
    if (text.isEmpty()) return false;
    // toInt alone would also accept a plus sign or blanks around the number, so the characters are
    // tested first.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    // Digits alone can still be too large: "2147483648" passes the loop but leaves ok false.
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

// Accepts hex digits without a prefix, so "0a1" gives 161. The character test refuses "0x0a1",
// which toUInt would accept in base 16, and an id above INT_MAX such as "80000000" fails because
// ids are kept as int.
bool ParseProductId(const QString& text, int& value) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    bool ok = false;
    const unsigned int id = text.toUInt(&ok, 16);
    if (!ok || id > static_cast<unsigned int>(INT_MAX)) return false;
    value = static_cast<int>(id);
    return true;
}

}  // namespace

// Both pointers are borrowed. The object has no QObject parent, so whoever creates it must also
// delete it.
CNotificationFirmware::CNotificationFirmware(CNotificationController* controller, VXSDKInterface* sdk)
    : QObject(nullptr), m_pSDK(sdk), m_pController(controller) {}

CNotificationFirmware::~CNotificationFirmware() {
    // The list holds plain pointers made with new and owns them.
    qDeleteAll(m_firmwareFiles);
    m_firmwareFiles.clear();
}

// Returns seconds since the Unix epoch in UTC, whatever the time zone, cut to the 32 bits that
// WithinPanelGuard calculates with.
uint32_t CNotificationFirmware::GetLocalSystemTimeInSeconds() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint32_t>(now.tv_sec);
}

// Returns a copy. An unknown board and sector gives a default record, with version numbers of -1
// and no half seen, and does not add it to the map.
CurrentFirmwareVersionInfo CNotificationFirmware::RunningRecord(int board, int sector) const {
    return m_runningVersions.value(RecordKey(board, sector), CurrentFirmwareVersionInfo());
}

void CNotificationFirmware::OnBoardCapabilities(int board, int capability, int value) {
    if (capability != kCapabilityFirmware) return;
    // The answer names no sector, so the flag is set in both records. Reading the record first
    // keeps a version half that is already stored.
    for (int sector : {kSectorBootloader, kSectorApplication}) {
        CurrentFirmwareVersionInfo record = RunningRecord(board, sector);
        record.bCapability = value == 1;
        m_runningVersions.insert(RecordKey(board, sector), record);
    }
}

// Writes the four outputs only when the whole name fits. For product id 161 and sector 2,
// "00a1-1.2.-1.0-app-x.bin" gives 1, 2, -1 and 0; the same name fails for sector 0.
bool CNotificationFirmware::GetFWVerFromFileName(const QString& fileName, int productId, int sector, int& v1,
                                                 int& v2, int& v3, int& v4) {
    // product-V1.V2.V3.V4-kind[-...]; a version number may be the wildcard
    // -1, whose '-' is not a field separator.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([^-.]+)-((?:-1|[^-.]+)\\.(?:-1|[^-.]+)\\.(?:-1|[^-.]+)\\.(?:-1|[^-.]+))-([^-]*)(?:-.*)?")),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch()) return false;
    int id = 0;
    if (!ParseProductId(match.captured(1), id) || id != productId) return false;
    const QString kind = match.captured(3);
    int fileSector;
    // Only the start of the field is compared, because without a further "-" it includes the
    // extension, as in "app.bin".
    if (kind.left(3).compare(QLatin1String("app"), Qt::CaseInsensitive) == 0)
        fileSector = kSectorApplication;
    else if (kind.left(4).compare(QLatin1String("boot"), Qt::CaseInsensitive) == 0)
        fileSector = kSectorBootloader;
    else
        return false;
    if (fileSector != sector) return false;
    const QStringList numbers = match.captured(2).split(QLatin1Char('.'));
    // The numbers are collected here first, so a bad fourth number does not leave the caller with
    // three changed outputs.
    int values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        if (!ParseVersionNumber(numbers.at(i), values[i])) return false;
    v1 = values[0];
    v2 = values[1];
    v3 = values[2];
    v4 = values[3];
    return true;
}

void CNotificationFirmware::CleanFWFiles(int productId, int sector) {
    for (auto it = m_firmwareFiles.begin(); it != m_firmwareFiles.end();) {
        if ((*it)->iProductId == productId && (*it)->iSector == sector) {
            delete *it;
            // erase returns the next element, so the iterator must not be advanced as well.
            it = m_firmwareFiles.erase(it);
        } else {
            ++it;
        }
    }
}

// Lists the folder afresh at each call, so files added while the program runs are found. Only the
// entries of this product id and sector are replaced; those of other pairs stay in the list.
void CNotificationFirmware::RetrieveCompatibleFirmwareFiles(int productId, int sector) {
    unsigned long result = 0;
    const CAtlString drivers =
        GetPreferenceString(kMachineHive, kInstallInfoKey, L"Drivers Directory", L"", &result, kSettingsDomain);
    const QDir folder(QString(drivers) + QStringLiteral("/Firmware/TW7/"));
    const QStringList names = folder.entryList(QStringList{QStringLiteral("*.bin")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    CleanFWFiles(productId, sector);
    for (const QString& name : names) {
        FirmwareVersionInfo entry;
        if (!GetFWVerFromFileName(name, productId, sector, entry.iV1, entry.iV2, entry.iV3, entry.iV4)) continue;
        entry.iProductId = productId;
        entry.iSector = sector;
        // Different names can give the same entry, for example "1f-" and "01f-" with equal
        // numbers, or two names that differ after the kind. One entry is kept.
        bool present = false;
        for (const FirmwareVersionInfo* known : m_firmwareFiles)
            present = present || (known->iV1 == entry.iV1 && known->iV2 == entry.iV2 && known->iV3 == entry.iV3 &&
                                  known->iV4 == entry.iV4 && known->iProductId == entry.iProductId &&
                                  known->iSector == entry.iSector);
        if (!present) m_firmwareFiles.append(new FirmwareVersionInfo(entry));
    }
}

void CNotificationFirmware::DetermineCurrentFirmwareVersion(CurrentFirmwareVersionInfo& record, int high, int low,
                                                            int state) {
    switch (state) {
        case 0:
            record.iV1 = high;
            record.iV2 = low >> 16;
            record.iV3 = low & 0xFF;
            record.iV4 = 0;
            break;
        case 1:
            record.iV1 = high;
            record.iV2 = low;
            break;
        case 2:
            record.iV3 = high;
            record.iV4 = low;
            break;
        default:
            break;
    }
}

bool CNotificationFirmware::IsNewerFirmwareVersion(const CurrentFirmwareVersionInfo& record) const {
    for (const FirmwareVersionInfo* file : m_firmwareFiles) {
        if (file->iProductId != record.iProductId || file->iSector != record.iSector) continue;
        const int running[4] = {record.iV1, record.iV2, record.iV3, record.iV4};
        const int offered[4] = {file->iV1, file->iV2, file->iV3, file->iV4};
        for (int level = 0; level < 4; ++level) {
            if (running[level] < offered[level]) return true;
            if (offered[level] != -1 && offered[level] != running[level]) break;
        }
    }
    return false;
}

bool CNotificationFirmware::CheckNonVesperlFirmware(CurrentFirmwareVersionInfo& record, int high, int low) {
    RetrieveCompatibleFirmwareFiles(record.iProductId, record.iSector);
    DetermineCurrentFirmwareVersion(record, high, low, 0);
    return IsNewerFirmwareVersion(record);
}

// The id tried stays in the record, since IsNewerFirmwareVersion matches files by it.
bool CNotificationFirmware::CompareWithFiles(CurrentFirmwareVersionInfo& record, int productId) {
    record.iProductId = productId;
    RetrieveCompatibleFirmwareFiles(record.iProductId, record.iSector);
    return IsNewerFirmwareVersion(record);
}

void CNotificationFirmware::OnTavoFwVersions(int board, int target, unsigned char part, int high, int low) {
    unsigned long result = 0;
    const int last = GetPreferenceInt(kPerUserHive, kBoardToolsKey, kLastCheckLow, 0, &result, kSettingsDomain);
    // With no time stored the default 0 lets the check run. A clock set back does not block it for
    // long either: now 990 and last 1000 differ by 4294967286 in unsigned arithmetic, well over
    // the guard.
    if (WithinPanelGuard(GetLocalSystemTimeInSeconds(), static_cast<uint32_t>(last))) return;
    if (!m_pSDK || !m_pSDK->pVXSDK2 || !m_pSDK->pVXSDK2Advanced || !m_pSDK->pVXSDK2BoardSettings) return;
    if (m_pSDK->pVXSDK2Advanced->VXSDKGetBoardStatus(board) != kBoardStatusConnected) return;

    CVXSDK2BoardSettings* settings = m_pSDK->pVXSDK2BoardSettings;
    const int model = settings->VXSDKGetBoardModelNumber(board);
    const int usbProductId = settings->VXSDKGetBoardUSBProductID(board);
    const int sector = part & 0x0F;
    CurrentFirmwareVersionInfo record = RunningRecord(board, sector);
    // The mask leaves bits 1 and 4 free, so the low four bits can be 0 or 2, the two sectors. Bit
    // 4 marks the second half: part 0x12 is the second half of the application version.
    if (target != kFirmwareTarget || (part & 0x0D) != 0) return;
    record.iProductId = usbProductId;
    record.iSector = sector;

    bool newer = false;
    const int state = ReadDeviceProperty(settings, kSearchByModel, model, kDevicePropFirmwareState).ucValue;
    if (state == eVesperlOneMessage) {
        newer = CheckNonVesperlFirmware(record, high, low);
    } else if (state == eVesperlTwoMessages) {
        // The halves may come in either order. A repeated half is ignored until its partner
        // arrives, and nothing is compared before both are in.
        const bool secondHalf = (part & 0x10) != 0;
        if (!secondHalf && !record.bFirstHalfSeen) {
            DetermineCurrentFirmwareVersion(record, high, low, 1);
            record.bFirstHalfSeen = true;
        } else if (secondHalf && !record.bSecondHalfSeen) {
            DetermineCurrentFirmwareVersion(record, high, low, 2);
            record.bSecondHalfSeen = true;
        }
        if (record.bFirstHalfSeen && record.bSecondHalfSeen) {
            if (ReadDeviceProperty(settings, kSearchByModel, model, kDevicePropCapabilityQuery).iValue & 0x80) {
                const int id = record.bCapability
                                   ? kCapabilityProductId
                                   : ReadDeviceProperty(settings, kSearchByModel, model, kDevicePropProductId).iValue;
                newer = CompareWithFiles(record, id);
                // The alternative id is a second try, made when the first id has no newer file and
                // the board did not report the capability.
                if (!newer && !record.bCapability)
                    newer = CompareWithFiles(
                        record, ReadDeviceProperty(settings, kSearchByModel, model, kDevicePropAltProductId).iValue);
            } else {
                newer = CompareWithFiles(record, usbProductId);
            }
            // Makes the next report start a new pair instead of being ignored as a repeat.
            record.bFirstHalfSeen = false;
            record.bSecondHalfSeen = false;
        }
    }
    if (newer && settings->VXSDKGetHardwarePopupsOn(board)) CreateBubbleNewFirmware(board, eBubbleStylePanel);
    // Stores the changed copy even when no panel is shown; without this the first half would be
    // lost before the second comes.
    m_runningVersions.insert(RecordKey(board, sector), record);
}

void CNotificationFirmware::CreateBubbleNewFirmware(int board, int style) {
    // The time is stored before the panel is made, so a report for the board's other sector right
    // after it falls within the guard and does not replace the panel.
    WritePreferenceInt(kPerUserHive, kBoardToolsKey, kLastCheckHigh, 0, kSettingsDomain);
    WritePreferenceInt(kPerUserHive, kBoardToolsKey, kLastCheckLow, static_cast<int>(GetLocalSystemTimeInSeconds()),
                       kSettingsDomain);
    if (!m_pController) return;
    m_pController->DeleteBubbleByBubbleId(eBubbleNewFirmware);
    BubbleInfoType info;
    info.qsDetail.clear();
    // Must come before the fields below are set, as it resets the record.
    m_pController->InitializeBubbleInfoStruct(info);
    info.iBubbleId = eBubbleNewFirmware;
    info.iBoardNumber = board;
    info.iWidth = 390;
    info.iHeight = 210;
    info.iTimeOut = 10;
    info.pfnClickCallback = &BubbleClickCallback;
    info.qsTitle = tr("ORNEX UPDATE AVAILABLE");
    info.qsMessage = tr("A firmware update is available for your ORNEX Board. Would you like to install it?");
    info.qsDetail = "<b>" + tr("IMPORTANT") + ": </b>" +
                    tr("Do not disconnect the computer from the ORNEX Board during the update.");
    m_pController->CreateBubbleWithStruct(info, style);
}
