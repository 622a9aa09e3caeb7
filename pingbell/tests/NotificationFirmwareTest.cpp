// The firmware-update check's file names, version comparison and time guard,
// without a board: file names in a real temporary firmware folder named by
// the install settings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "NotificationFirmware.h"
#include "NotificationFirmwareTestAccess.h"
#include "Preference.h"
#include "RowPrinter.h"
#include "TestEnv.h"

namespace {

// Tables and direct calls pin down how a firmware file name is parsed, how a running version is
// decoded and compared with the known files, and when the panel guard applies. The name and
// version tables each feed a parameterised test, one test per row. The comparison test puts its
// file straight into the list, while the last test writes real files and the folder setting first,
// then loads and compares. Its steps build on one another, because each later count and the final
// check rely on the entries loaded before.
struct NameCase {
    const char* name;
    int product;
    int sector;
    bool matches;
    int v1 = 0, v2 = 0, v3 = 0, v4 = 0;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// A dash both separates fields and starts the wildcard -1, so 3.-1.-1.-1 has to be read as one
// version field. Text after the kind is ignored, as in Boot-extra. The last row asks for product 0
// with an empty product field: reading empty as zero would wrongly match.
const NameCase kNames[] = {
    {"1A2B-2.1.0.7-app.bin", 0x1A2B, 2, true, 2, 1, 0, 7},
    {"1a2b-2.1.0.7-APPLICATION.bin", 0x1A2B, 2, true, 2, 1, 0, 7},
    {"1A2B-2.1.0.7-boot.bin", 0x1A2B, 0, true, 2, 1, 0, 7},
    {"1A2B-3.-1.-1.-1-Boot-extra.bin", 0x1A2B, 0, true, 3, -1, -1, -1},
    {"1A2B-2.1.0.7.bin", 0x1A2B, 2, false},          // only two fields
    {"1A2B-2.1.0-app.bin", 0x1A2B, 2, false},        // three numbers
    {"1A2B-2.1.0.7.9-app.bin", 0x1A2B, 2, false},    // five numbers
    {"1A2B-2.1.0.7-app.bin", 0x1A2B, 0, false},      // other sector
    {"1A2B-2.1.0.7-app.bin", 0x1A2C, 2, false},      // other product
    {"1A2B-2.1.0.7-firmware-app.bin", 0x1A2B, 2, false},  // kind is the third field
    {"0x1A2B-2.1.0.7-app.bin", 0x1A2B, 2, false},    // not strict hex
    {"1A2B-+2.1.0.7-app.bin", 0x1A2B, 2, false},     // not strict decimal
    {"1A2B-2.1.-2.7-app.bin", 0x1A2B, 2, false},     // only -1 is a wildcard
    {"1A2B-2.1. 0.7-app.bin", 0x1A2B, 2, false},
    {"1A2B-2.1.0.99999999999-app.bin", 0x1A2B, 2, false},  // beyond int
    {"-2.1.0.7-app.bin", 0, 2, false},
};

class FirmwareFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FirmwareFileName, MatchesAndReadsTheVersion) {
    const NameCase& c = GetParam();
    // No row expects -9, so a match that leaves a number unwritten fails below.
    int v[4] = {-9, -9, -9, -9};
    EXPECT_EQ(CNotificationFirmware::GetFWVerFromFileName(QString::fromUtf8(c.name), c.product, c.sector, v[0], v[1],
                                                          v[2], v[3]),
              c.matches)
        << c.name;
    // The numbers are compared for matches only; what a rejected name leaves in them is not pinned
    // down.
    if (c.matches) {
        EXPECT_EQ(v[0], c.v1);
        EXPECT_EQ(v[1], c.v2);
        EXPECT_EQ(v[2], c.v3);
        EXPECT_EQ(v[3], c.v4);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareFileName, ::testing::ValuesIn(kNames));

struct CompareCase {
    int running[4];
    int file[4];
    bool newer;
};
void PrintTo(const CompareCase& c, std::ostream* os) {
    rowprint::Fields(os, "running", c.running, "file", c.file, "newer", c.newer);
}

const CompareCase kCompare[] = {
    {{2, 1, 0, 7}, {2, 1, 0, 8}, true},
    {{2, 1, 0, 7}, {2, 0, 9, 9}, false},
    {{2, 1, 0, 7}, {2, 1, 0, 7}, false},
    {{2, 1, 0, 7}, {3, 0, 0, 0}, true},
    {{2, 1, 0, 7}, {1, 9, 9, 9}, false},
    {{2, 1, 0, 7}, {-1, -1, 1, 0}, true},   // wildcards match any running number
    {{2, 1, 0, 7}, {-1, -1, -1, -1}, false},
    {{2, 1, 0, 7}, {2, -1, 0, 9}, true},
};

class FirmwareCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(FirmwareCompare, NewerOnlyWhenAFileIsAheadLevelByLevel) {
    const CompareCase& c = GetParam();
    CNotificationFirmware firmware(nullptr, nullptr);
    CNotificationFirmwareTesting::AddFile(firmware, c.file[0], c.file[1], c.file[2], c.file[3], 0x1A2B, 2);
    CurrentFirmwareVersionInfo record;
    record.iV1 = c.running[0];
    record.iV2 = c.running[1];
    record.iV3 = c.running[2];
    record.iV4 = c.running[3];
    record.iProductId = 0x1A2B;
    record.iSector = 2;
    EXPECT_EQ(firmware.IsNewerFirmwareVersion(record), c.newer);
    record.iSector = 0;
    EXPECT_FALSE(firmware.IsNewerFirmwareVersion(record)) << "a file of another sector is skipped";
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareCompare, ::testing::ValuesIn(kCompare));

TEST(FirmwareVersion, DecodesTheThreeStates) {
    CurrentFirmwareVersionInfo record;
    // The upper half 0xFFFD is read as signed, giving -3, and the low byte gives 7; the 0x12
    // between them appears in no result.
    CNotificationFirmware::DetermineCurrentFirmwareVersion(record, 2, static_cast<int>(0xFFFD1207u), 0);
    EXPECT_EQ(record.iV1, 2);
    EXPECT_EQ(record.iV2, -3) << "arithmetic shift";
    EXPECT_EQ(record.iV3, 0x07);
    EXPECT_EQ(record.iV4, 0);
    CurrentFirmwareVersionInfo halves;
    // States 1 and 2 each fill one half of the version, so both calls need the same record and the
    // second must keep the first pair.
    CNotificationFirmware::DetermineCurrentFirmwareVersion(halves, 4, 5, 1);
    CNotificationFirmware::DetermineCurrentFirmwareVersion(halves, 6, 7, 2);
    EXPECT_EQ(halves.iV1, 4);
    EXPECT_EQ(halves.iV2, 5);
    EXPECT_EQ(halves.iV3, 6);
    EXPECT_EQ(halves.iV4, 7);
}

TEST(FirmwareVersion, PanelGuardIsUnsignedAndSurvives2038) {
    EXPECT_TRUE(CNotificationFirmware::WithinPanelGuard(1000, 1000));
    // The guard lasts 60 seconds with the end excluded: 59 is inside, 60 is outside.
    EXPECT_TRUE(CNotificationFirmware::WithinPanelGuard(1059, 1000));
    EXPECT_FALSE(CNotificationFirmware::WithinPanelGuard(1060, 1000));
    // The unsigned difference here is 256, past the limit; in the next line it is 26.
    EXPECT_FALSE(CNotificationFirmware::WithinPanelGuard(0, 0xFFFFFF00u)) << "a wrapped clock is far away";
    EXPECT_TRUE(CNotificationFirmware::WithinPanelGuard(10, 0xFFFFFFF0u)) << "26 s across the wrap";
    // After 2038 the seconds do not fit an int: the stored value reads back
    // negative, and the guard still works on its unsigned form.
    const uint32_t after2038 = 0x80000010u;
    EXPECT_TRUE(CNotificationFirmware::WithinPanelGuard(after2038 + 5, static_cast<uint32_t>(static_cast<int>(after2038))));
    // The difference is 0x80000010, which would be negative as a signed int and so pass as under
    // 60.
    EXPECT_FALSE(CNotificationFirmware::WithinPanelGuard(after2038, 0));
}

TEST(FirmwareFiles, ReadsMatchingFilesOnceAndRefreshesPerProductAndSector) {
    const QString drivers = QString::fromStdString(testenv::MakeTempDir("drivers"));
    // This creates the TW7 folder for the files below and, inside it, a directory ending in .bin
    // that must not add to the counts.
    ASSERT_TRUE(QDir().mkpath(drivers + "/Firmware/TW7/sub.bin"));
    for (const char* name : {"1A2B-2.1.0.8-app.bin", "1a2b-2.1.0.8-APP.bin", "1A2B-2.1.0.9-app.BIN",
                             "1A2B-1.0.0.0-boot.bin", "1A2B-2.1.0.7.bin", "readme.txt"}) {
        QFile file(drivers + "/Firmware/TW7/" + name);
        // Opening for writing creates an empty file, which is enough since the counts depend on
        // the names.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The setting has to be in place before the first retrieval, which finds the folder through
    // it.
    ASSERT_EQ(WritePreferenceString(0, L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information",
                                    L"Drivers Directory", CAtlString(drivers), L"com.ornexsoft.Registry"),
              0u);
    CNotificationFirmware firmware(nullptr, nullptr);
    firmware.RetrieveCompatibleFirmwareFiles(0x1A2B, 2);
    EXPECT_EQ(CNotificationFirmwareTesting::FileCount(firmware), 1) << "equal entries once; .BIN is no .bin";
    firmware.RetrieveCompatibleFirmwareFiles(0x1A2B, 2);
    EXPECT_EQ(CNotificationFirmwareTesting::FileCount(firmware), 1) << "refreshed, not added again";
    // Loading sector 0 adds the boot file and keeps the sector 2 entry, hence two.
    firmware.RetrieveCompatibleFirmwareFiles(0x1A2B, 0);
    EXPECT_EQ(CNotificationFirmwareTesting::FileCount(firmware), 2);
    CurrentFirmwareVersionInfo record;
    record.iProductId = 0x1A2B;
    record.iSector = 2;
    EXPECT_TRUE(firmware.CheckNonVesperlFirmware(record, 2, 1 << 16)) << "2.1.0.0 against 2.1.0.8";
    EXPECT_EQ(record.iV2, 1);
}

}  // namespace
