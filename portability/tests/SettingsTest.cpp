// Settings store over QSettings. The test main points both QSettings scopes at
// private folders (SUITE_TEST_SYSTEM_SETTINGS, SUITE_TEST_USER_SETTINGS); the
// tests empty them before each case and never touch /etc/xdg.
#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "Preference.h"
#include "PreferenceTesting.h"
#include "RegularFile.h"
#include "SettingsFiles.h"
#include "TestEnv.h"

namespace {

// Checks which INI file each preference call reads or writes, what result code it returns and what
// ends up on disk. A typical test seeds a file directly through QSettings or writes one through
// the preference calls, then checks the returned value, the code (0 for success, 2 for missing or
// failed) and the raw file text. The QSettings paths, the environment variable and the application
// names are process-wide, so the fixture sets a known state before each case and restores the
// paths after it. Further tests replace a settings file with a FIFO or an oversized file and run
// the calls on a worker thread under a time limit.
const CAtlString kDomain(L"com.ornexsoft.Registry");
// The spaces matter: they appear as %20 in the key text on disk, which BytesOnDiskRightAfterWrite
// compares byte for byte.
const CAtlString kInstallKey(L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information");
const CAtlString kTestKey(L"Software\\ORNEX Technologies\\Settings Test");

// Read from the environment at each call. An unset variable gives an empty string, which SetUp
// rejects before anything is deleted.
QString SystemFolder() { return QString::fromUtf8(qgetenv("SUITE_TEST_SYSTEM_SETTINGS")); }
QString UserFolder() { return QString::fromUtf8(qgetenv("SUITE_TEST_USER_SETTINGS")); }

// Follows the QSettings native layout on Unix, folder/organisation/application.conf. The
// organisation is fixed here, so the result does not change when a test alters the application's
// organisation name.
QString AppFile(const QString& folder) {
    return folder + "/ORNEX Technologies/" + QCoreApplication::applicationName() + ".conf";
}

void EmptyFolder(const QString& folder) {
    QDir dir(folder);
    // QDir::System is needed to list FIFOs and dangling links. Without it, a FIFO made by one test
    // in the top folder would survive into the next case.
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // isDir() follows links, so a link to a directory is sent to the other branch, where the
        // link is removed and its target keeps its contents.
        if (info.isDir() && !info.isSymLink()) {
            QDir(info.filePath()).removeRecursively();
        } else {
            QFile::remove(info.filePath());
        }
    }
}

std::string ReadAll(const QString& path) { return testenv::ReadFile(path.toStdString()); }

// Writes a value straight into a file of the given scope.
void Seed(QSettings::Scope scope, const QString& organisation, const QString& application, const CAtlString& keyPath,
          const CAtlString& name, const QVariant& value) {
    // Goes straight to QSettings, so the read tests do not depend on the write functions under
    // test.
    QSettings settings(QSettings::NativeFormat, scope, organisation, application);
    settings.setValue(ConvertSeparators(keyPath) + "/" + QString(name), value);
    // Forces the value onto disk now, so that a write error shows in status() and the file exists
    // for whatever the test does next.
    settings.sync();
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but carries
    // on.
    ASSERT_EQ(settings.status(), QSettings::NoError);
}

// Writes to the file that AppFile() names for the given scope, under kTestKey.
void SeedApp(QSettings::Scope scope, const CAtlString& name, const QString& value) {
    Seed(scope, "ORNEX Technologies", QCoreApplication::applicationName(), kTestKey, name, value);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These checks must come before EmptyFolder: QDir takes an empty path as the working
        // directory, whose contents would then be deleted. A fatal failure here also skips the
        // test body.
        ASSERT_FALSE(SystemFolder().isEmpty());
        ASSERT_FALSE(UserFolder().isEmpty());
        ASSERT_FALSE(SystemFolder().startsWith("/etc"));
        EmptyFolder(SystemFolder());
        EmptyFolder(UserFolder());
        // Each case starts as not Zent, whatever the environment of the test run holds.
        unsetenv("DISPLAY_SYSFS_PATH");
    }
    // Some tests point these paths at folders that cannot be created. Both settings outlive the
    // fixture object, so they are put back here, even after a failed test. The folder held by
    // PreferenceTesting is separate from the QSettings path and needs its own reset.
    void TearDown() override {
        unsetenv("DISPLAY_SYSFS_PATH");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, SystemFolder());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, UserFolder());
        PreferenceTesting::SetSystemSettingsFolder("/etc/xdg/");
    }
    // A folder below a regular file: nothing, not even root, can create it.
    QString UncreatableFolder() {
        const std::string dir = testenv::MakeTempDir("blocked");
        EXPECT_TRUE(testenv::WriteFile(dir + "/file", "x"));
        // Creating anything below "file" fails because a path component is not a directory, which
        // does not depend on permissions. The result has no trailing slash; a caller that needs
        // one adds it.
        return QString::fromStdString(dir + "/file/settings");
    }
};

TEST_F(SettingsTest, IsZentFollowsDisplaySysfsPath) {
    EXPECT_FALSE(isZent());
    // A variable that is set but empty counts the same as one that is not set.
    setenv("DISPLAY_SYSFS_PATH", "", 1);
    EXPECT_FALSE(isZent());
    setenv("DISPLAY_SYSFS_PATH", "/sys/class/display", 1);
    EXPECT_TRUE(isZent());
}

// One row of the write table: the mode, the root passed to the call, and the one file that must
// receive the value. Root 0 is the machine-wide root and root 1 the per-user root.
struct WriteCase {
    bool zent;
    int root;
    bool toUser;  // else the machine-wide (system scope) file
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it, a failure would show the case as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << (c.zent ? "zent" : "plain") << " root " << c.root; }


// WithParamInterface adds the parameter to an existing fixture. TestWithParam would bring in a
// second ::testing::Test base.
class SettingsWriteTest : public SettingsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SettingsWriteTest, WriteGoesToTheRootsFile) {
    const WriteCase& c = GetParam();
    // Must be set before the write, since the mode decides which file is chosen.
    if (c.zent) setenv("DISPLAY_SYSFS_PATH", "/sys/x", 1);
    ASSERT_EQ(WritePreferenceInt(c.root, kTestKey, L"Number", 42, kDomain), 0u);
    const QString written = AppFile(c.toUser ? UserFolder() : SystemFolder());
    const QString other = AppFile(c.toUser ? SystemFolder() : UserFolder());
    EXPECT_NE(ReadAll(written).find("Number=42"), std::string::npos) << written.toStdString();
    // SetUp emptied both folders, so a file here could only come from this write. This catches a
    // write that goes to both scopes.
    EXPECT_FALSE(QFile::exists(other)) << other.toStdString();
}

// Only the plain mode with root 0 reaches the machine-wide file. For example, {true, 0, true}
// means that on Zent a machine-wide write lands in the per-user file. The generated names, such as
// ZentRoot0, may hold only letters, digits and underscores, and must be unique.
INSTANTIATE_TEST_SUITE_P(ZentByRoot, SettingsWriteTest,
                         ::testing::Values(WriteCase{false, 0, false}, WriteCase{false, 1, true},
                                           WriteCase{true, 0, true}, WriteCase{true, 1, true}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.zent ? "Zent" : "Plain") + "Root" +
                                    std::to_string(info.param.root);
                         });

// One row of the read table: what each scope holds, and the value and result code expected from
// the read. Code 0 means the value was found, 2 that the default was returned.
struct ReadCase {
    bool zent;
    int root;
    const char* userValue;    // null: not stored
    const char* systemValue;  // null: not stored
    const char* expected;
    unsigned long result;
};
// The null checks are needed because streaming a null char pointer is undefined.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << (c.zent ? "zent" : "plain") << " root " << c.root << " user " << (c.userValue ? c.userValue : "-") << " system " << (c.systemValue ? c.systemValue : "-"); }


class SettingsReadTest : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadTest, ReadTriesTheRightFiles) {
    const ReadCase& c = GetParam();
    if (c.userValue) SeedApp(QSettings::UserScope, L"Value", c.userValue);
    if (c.systemValue) SeedApp(QSettings::SystemScope, L"Value", c.systemValue);
    if (c.zent) setenv("DISPLAY_SYSFS_PATH", "/sys/x", 1);
    // A start value that no case expects, so a call that leaves the result unset fails the check.
    unsigned long result = 77;
    const CAtlString value = GetPreferenceString(c.root, kTestKey, L"Value", L"default", &result, kDomain);
    EXPECT_TRUE(value == CAtlString(c.expected)) << QString(value).toStdString();
    EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    ZentByRoot, SettingsReadTest,
    ::testing::Values(ReadCase{true, 0, "user", "system", "user", 0},   // per-user first on Zent
                      ReadCase{false, 0, "user", "system", "system", 0},
                      ReadCase{false, 0, "user", nullptr, "default", 2},  // root 0 never reads user files
                      ReadCase{true, 0, "user", nullptr, "user", 0},
                      ReadCase{true, 0, nullptr, nullptr, "default", 2},
                      ReadCase{false, 1, "user", "system", "user", 0},
                      ReadCase{true, 1, "user", "system", "user", 0},
                      ReadCase{false, 1, nullptr, nullptr, "default", 2}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
        // Gives names such as ZentRoot0UserSystem_0. The index keeps them unique even if two rows
        // share the same mode, root and stored values.
        return std::string(info.param.zent ? "Zent" : "Plain") + "Root" + std::to_string(info.param.root) +
               (info.param.userValue ? "User" : "") + (info.param.systemValue ? "System" : "") + "_" +
               std::to_string(info.index);
    });

// Either slash is accepted as separator and outer ones are dropped, however many there are. Inner
// ones are converted one for one, so a doubled separator stays doubled: //Software\\A// becomes
// Software//A. A path of separators alone gives the empty group.
TEST_F(SettingsTest, KeyPathFormsNameTheSameGroup) {
    const struct {
        const wchar_t* path;
        const char* group;
    } cases[] = {{L"\\Software\\ORNEX Technologies\\", "Software/ORNEX Technologies"},
                 {L"Software/ORNEX Technologies", "Software/ORNEX Technologies"},
                 {L"//Software\\\\A//", "Software//A"},
                 {L"\\\\", ""},
                 {L"", ""}};
    for (const auto& c : cases) EXPECT_EQ(ConvertSeparators(c.path).toStdString(), c.group);

    // Written with backslashes and outer separators, then read with a plain forward slash: both
    // spellings must reach the same stored value.
    ASSERT_EQ(WritePreferenceString(1, L"\\Software\\ORNEX Technologies\\", L"Name", L"v1", kDomain), 0u);
    unsigned long result = 9;
    EXPECT_TRUE(GetPreferenceString(1, L"Software/ORNEX Technologies", L"Name", L"", &result, kDomain) == L"v1");
    EXPECT_EQ(result, 0u);
}

TEST_F(SettingsTest, MissingValueGivesDefaultAndTwo) {
    // Reset to 0 before each call, so the 2 must come from that call and not from the one before.
    unsigned long result = 0;
    EXPECT_TRUE(GetPreferenceString(1, kTestKey, L"Absent", L"fallback", &result, kDomain) == L"fallback");
    EXPECT_EQ(result, 2u);
    result = 0;
    EXPECT_EQ(GetPreferenceInt(1, kTestKey, L"Absent", -7, &result, kDomain), -7);
    EXPECT_EQ(result, 2u);
    result = 0;
    EXPECT_EQ(GetPreferenceInt(0, kTestKey, L"Absent", 5, &result, kDomain), 5);
    EXPECT_EQ(result, 2u);
}

TEST_F(SettingsTest, MachineReadFallsBackToTheOrganisationFile) {
    // Only the machine-wide "ORNEX Technologies.conf" holds the value; the
    // application's own machine file (another organisation) does not.
    Seed(QSettings::SystemScope, "ORNEX Technologies", QString(), kInstallKey, L"Drivers Directory", "/opt/drivers");
    // Confirms the precondition: with no application name, QSettings stores in the organisation's
    // own file directly in the scope folder.
    ASSERT_TRUE(QFile::exists(SystemFolder() + "/ORNEX Technologies.conf"));
    // With this organisation, Qt's own fallbacks look for "Another Maker" files only. A value
    // found through root 0 must therefore come from an extra lookup step in the preference code.
    const CPreferenceAppNames other{"Another Maker", "tool"};
    unsigned long result = 9;
    EXPECT_TRUE(GetPreferenceString(other, 0, kInstallKey, L"Drivers Directory", L"", &result, kDomain) ==
                L"/opt/drivers");
    EXPECT_EQ(result, 0u);
    // The per-user root has no such step.
    result = 9;
    EXPECT_TRUE(GetPreferenceString(other, 1, kInstallKey, L"Drivers Directory", L"none", &result, kDomain) ==
                L"none");
    EXPECT_EQ(result, 2u);
}

TEST_F(SettingsTest, OrganisationNames) {
    // "ornexsoft" and an empty organisation store under "ORNEX Technologies".
    ASSERT_EQ(WritePreferenceString(CPreferenceAppNames{"ornexsoft", "app1"}, 1, kTestKey, L"A", L"1", kDomain), 0u);
    EXPECT_TRUE(QFile::exists(UserFolder() + "/ORNEX Technologies/app1.conf"));
    ASSERT_EQ(WritePreferenceString(CPreferenceAppNames{"", "app2"}, 1, kTestKey, L"A", L"1", kDomain), 0u);
    EXPECT_TRUE(QFile::exists(UserFolder() + "/ORNEX Technologies/app2.conf"));
    // Machine-wide without an application: the drivers file.
    ASSERT_EQ(WritePreferenceString(CPreferenceAppNames{"", ""}, 0, kTestKey, L"A", L"1", kDomain), 0u);
    // This differs from the per-user case below: with both names empty, root 0 uses a separate
    // drivers file and root 1 the plain organisation file.
    EXPECT_TRUE(QFile::exists(SystemFolder() + "/ORNEX Technologies Drivers.conf"));
    // Per-user without an application: the organisation file.
    ASSERT_EQ(WritePreferenceString(CPreferenceAppNames{"", ""}, 1, kTestKey, L"A", L"1", kDomain), 0u);
    EXPECT_TRUE(QFile::exists(UserFolder() + "/ORNEX Technologies.conf"));
    // Other organisations are kept as they are.
    ASSERT_EQ(WritePreferenceString(CPreferenceAppNames{"Ornexsoft", "app3"}, 1, kTestKey, L"A", L"1", kDomain), 0u);
    // The match on "ornexsoft" is case-sensitive: with a capital letter the name is an ordinary
    // organisation with its own folder.
    EXPECT_TRUE(QFile::exists(UserFolder() + "/Ornexsoft/app3.conf"));
}

TEST_F(SettingsTest, ApplicationOrganisationOrnexsoftMapsToOrnexTechnologies) {
    // The organisation name is global to the process. It is saved here and put back before the
    // checks, so later tests see the original name.
    const QString saved = QCoreApplication::organizationName();
    QCoreApplication::setOrganizationName("ornexsoft");
    const unsigned long written = WritePreferenceInt(1, kTestKey, L"Mapped", 3, kDomain);
    unsigned long result = 9;
    const int value = GetPreferenceInt(1, kTestKey, L"Mapped", 0, &result, kDomain);
    QCoreApplication::setOrganizationName(saved);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(result, 0u);
    EXPECT_NE(ReadAll(AppFile(UserFolder())).find("Mapped=3"), std::string::npos);
    // No folder may appear under the unmapped name, which would mean the data had been split over
    // two places.
    EXPECT_FALSE(QDir(UserFolder() + "/ornexsoft").exists());
}

TEST_F(SettingsTest, ExplicitNamesFromAnotherThread) {
    unsigned long written = 9;
    unsigned long result = 9;
    CAtlString value;
    std::thread worker([&] {
        // The names travel with each call, so the worker's file does not depend on the
        // application's global names.
        const CPreferenceAppNames names{"ORNEX Technologies", "Port Entries"};
        written = WritePreferenceString(names, 1, L"Software\\Ports", L"Casefile", L"5001", kDomain);
        value = GetPreferenceString(names, 1, L"Software\\Ports", L"Casefile", L"", &result, kDomain);
    });
    // The join must come before the checks: the worker writes these locals by reference, and
    // joining makes its writes visible here.
    worker.join();
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(value == L"5001");
    EXPECT_NE(ReadAll(UserFolder() + "/ORNEX Technologies/Port Entries.conf").find("Casefile=5001"),
              std::string::npos);
    // The application's own file must not appear as a side effect of a call made with explicit
    // names.
    EXPECT_FALSE(QFile::exists(AppFile(UserFolder())));
}

TEST_F(SettingsTest, IntOfTextIsZeroWithResultZero) {
    SeedApp(QSettings::UserScope, L"Text", "abc");
    unsigned long result = 9;
    // The default of 17 is for absent values only. "abc" is stored, so the result code is 0, and
    // the failed conversion gives 0.
    EXPECT_EQ(GetPreferenceInt(1, kTestKey, L"Text", 17, &result, kDomain), 0);
    EXPECT_EQ(result, 0u);
    SeedApp(QSettings::UserScope, L"Digits", "123");
    EXPECT_EQ(GetPreferenceInt(1, kTestKey, L"Digits", 17, &result, kDomain), 123);
}

TEST_F(SettingsTest, BinaryDataRoundTripAndEmptyValue) {
    // Covers a zero byte, bytes above 0x7F, and the '=' and newline that have a meaning in INI
    // text, so all seven must survive the encoding in the file.
    const unsigned char bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '=', '\n'};
    ASSERT_EQ(WritePreferenceBinaryData(1, kTestKey, L"Blob", sizeof bytes, bytes, kDomain), 0u);
    unsigned long size = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(GetPreferenceBinaryData(1, kTestKey, L"Blob", size, &data, kDomain), 0u);
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(memcmp(data, bytes, sizeof bytes), 0);
    // The call allocates the buffer with new[] and the caller owns it.
    delete[] data;

    // A length of 0 still stores a value, even though the pointer is not null. The string read
    // below proves it with result 0.
    ASSERT_EQ(WritePreferenceBinaryData(1, kTestKey, L"Empty", 0, bytes, kDomain), 0u);
    unsigned long result;
    GetPreferenceString(1, kTestKey, L"Empty", L"x", &result, kDomain);
    EXPECT_EQ(result, 0u);  // the value exists
    data = nullptr;
    // A binary read reports an empty value just like a missing one: code 2 and no buffer, so there
    // is nothing to free. Only the string read can tell the two apart.
    EXPECT_EQ(GetPreferenceBinaryData(1, kTestKey, L"Empty", size, &data, kDomain), 2u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(GetPreferenceBinaryData(1, kTestKey, L"Missing", size, &data, kDomain), 2u);
    EXPECT_EQ(data, nullptr);
}

TEST_F(SettingsTest, ListingGivesSubkeysThenValues) {
    ASSERT_EQ(WritePreferenceString(1, L"Software\\List\\A", L"inner", L"1", kDomain), 0u);
    ASSERT_EQ(WritePreferenceString(1, L"Software\\List", L"b", L"2", kDomain), 0u);
    CAtlArray<CAtlString> names;
    // The listing appends to the array, so an entry already there must stay first.
    names.Add(CAtlString(L"kept"));
    ListPreferences(1, L"Software\\List", names, kDomain);
    ASSERT_EQ(names.GetCount(), 3u);
    EXPECT_TRUE(names[0] == L"kept");
    // Only direct children are listed, by bare name: subkey A appears, but the value "inner"
    // inside it does not. Subkeys come before values.
    EXPECT_TRUE(names[1] == L"A");
    EXPECT_TRUE(names[2] == L"b");
}

TEST_F(SettingsTest, DeleteOneValueAndWholeKey) {
    ASSERT_EQ(WritePreferenceString(1, L"Software\\Del\\Sub", L"x", L"1", kDomain), 0u);
    ASSERT_EQ(WritePreferenceString(1, L"Software\\Del", L"y", L"2", kDomain), 0u);
    ASSERT_EQ(WritePreferenceString(1, L"Software\\Keep", L"z", L"3", kDomain), 0u);
    // Removes one value only. The subkey below the same key keeps its x=1, as the file text shows.
    ASSERT_EQ(DeletePreference(1, L"Software\\Del", L"y", kDomain), 0u);
    std::string file = ReadAll(AppFile(UserFolder()));
    EXPECT_EQ(file.find("y=2"), std::string::npos);
    EXPECT_NE(file.find("x=1"), std::string::npos);
    // The outer separators are accepted here too. The delete takes the key with its subkeys, while
    // the sibling key Keep stays.
    ASSERT_EQ(RecursivePreferenceDelete(1, L"\\Software\\Del\\", kDomain), 0u);
    file = ReadAll(AppFile(UserFolder()));
    EXPECT_EQ(file.find("x=1"), std::string::npos);
    EXPECT_NE(file.find("z=3"), std::string::npos);
}

TEST_F(SettingsTest, ZentDeletesAndListsThePerUserRoot) {
    SeedApp(QSettings::UserScope, L"Gone", "u");
    SeedApp(QSettings::SystemScope, L"Stays", "s");
    // Set after seeding. From here on, root 0 means the per-user file for listing and deleting, as
    // it does for writing.
    setenv("DISPLAY_SYSFS_PATH", "/sys/x", 1);
    CAtlArray<CAtlString> names;
    ListPreferences(0, kTestKey, names, kDomain);
    // The per-user object also sees the machine file through Qt's fallbacks.
    ASSERT_EQ(names.GetCount(), 2u);
    ASSERT_EQ(RecursivePreferenceDelete(0, kTestKey, kDomain), 0u);
    EXPECT_EQ(ReadAll(AppFile(UserFolder())).find("Gone"), std::string::npos);
    // QSettings removes keys only from the object's own file. The fallback files are read but not
    // changed, so a machine value outlasts the delete.
    EXPECT_NE(ReadAll(AppFile(SystemFolder())).find("Stays=s"), std::string::npos);
}

TEST_F(SettingsTest, UnwritableMachinePathFallsBackToUserScope) {
    // setPath affects only QSettings objects created after it, so it has to run before the first
    // preference call of the test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, UncreatableFolder());
    ASSERT_EQ(WritePreferenceString(0, kTestKey, L"Fallback", L"here", kDomain), 0u);
    EXPECT_NE(ReadAll(AppFile(UserFolder())).find("Fallback=here"), std::string::npos);
    unsigned long result = 9;
    // Root 0 normally ignores per-user files, as the read table shows. Finding the value here
    // means the read falls back to the per-user scope under the same condition as the write.
    EXPECT_TRUE(GetPreferenceString(0, kTestKey, L"Fallback", L"", &result, kDomain) == L"here");
    EXPECT_EQ(result, 0u);
}

TEST_F(SettingsTest, UnwritableUserFileReportsTwo) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, UncreatableFolder());
    // The per-user root has nowhere further to fall back to, so the failure reaches the caller as
    // 2.
    EXPECT_EQ(WritePreferenceString(1, kTestKey, L"Lost", L"v", kDomain), 2u);
}

TEST_F(SettingsTest, BytesOnDiskRightAfterWrite) {
    ASSERT_EQ(WritePreferenceString(1, kInstallKey, L"Drivers Directory", L"/opt/ORNEX Technologies/Drivers", kDomain),
              0u);
    // The test does no sync of its own, so the file must be complete when the write returns. The
    // first path part becomes the section and the rest is joined with backslashes. Spaces are
    // escaped in keys but kept in values. Comparing the whole text also shows that nothing else,
    // such as the domain, is stored.
    EXPECT_EQ(ReadAll(AppFile(UserFolder())),
              "[Software]\n"
              "ORNEX%20Technologies\\ORNEX%20Board%20Drivers\\Install%20Information\\Drivers%20Directory="
              "/opt/ORNEX Technologies/Drivers\n");
    ASSERT_EQ(WritePreferenceInt(0, kInstallKey, L"Count", -3, kDomain), 0u);
    EXPECT_EQ(ReadAll(AppFile(SystemFolder())),
              "[Software]\n"
              "ORNEX%20Technologies\\ORNEX%20Board%20Drivers\\Install%20Information\\Count=-3\n");
}

TEST_F(SettingsTest, CanWriteToDefaultSettingsPath) {
    // The trailing slash is needed because file names are appended to this folder as plain text.
    const QString folder = QString::fromStdString(testenv::MakeTempDir("xdg")) + "/";
    PreferenceTesting::SetSystemSettingsFolder(folder);
    EXPECT_TRUE(CanWriteToDefaultSettingsPath(nullptr, "ORNEX Technologies", ""));
    // The probe file is gone again.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // The second check runs with the settings file already there, so both the new and the existing
    // file are covered.
    testenv::WriteFile((folder + "ORNEX Technologies.conf").toStdString(), "");
    EXPECT_TRUE(CanWriteToDefaultSettingsPath(nullptr, "ORNEX Technologies", ""));

    PreferenceTesting::SetSystemSettingsFolder(UncreatableFolder() + "/");
    EXPECT_FALSE(CanWriteToDefaultSettingsPath(nullptr, "ORNEX Technologies", "app"));

    // The machine folder still cannot be created at this point, so a true result must come from
    // the settings object passed in and not from the folder.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "ORNEX Technologies", "probe");
    settings.setValue("a", 1);
    settings.sync();
    EXPECT_TRUE(CanWriteToDefaultSettingsPath(&settings, QString(), QString()));
}

// ---- size bounds at their edge: a file of exactly the bound is read, one
// byte more is not

struct SBoundCase {
    const char* name;
    size_t extra;  // bytes beyond the bound
    // The answer expected from both the settings file check and the bounded reader.
    bool read;
};
void PrintTo(const SBoundCase& c, std::ostream* os) { *os << c.name; }

// Uses its own temporary folder and no QSettings scope, so it does not need the SettingsTest
// fixture.
class SizeBoundTest : public ::testing::TestWithParam<SBoundCase> {};

TEST_P(SizeBoundTest, SettingsFileAndBoundedReaderTakeExactlyTheBound) {
    const std::string dir = testenv::MakeTempDir("bounds");
    // The two cases give exactly MAX_SETTINGS_FILE_SIZE bytes, which is accepted, and one byte
    // more, which is refused.
    const size_t settingsSize = static_cast<size_t>(MAX_SETTINGS_FILE_SIZE) + GetParam().extra;
    const std::string settings = dir + "/app.conf";
    ASSERT_TRUE(testenv::WriteFile(settings, std::string(settingsSize, '\n')));
    EXPECT_EQ(IsUsableSettingsFile(QString::fromStdString(settings)), GetParam().read) << settingsSize << " bytes";

    const size_t limit = 100000;  // not a multiple of the reader's block
    const std::string file = dir + "/table";
    // 100000 bytes for the case at the bound, 100001 for the one over it.
    const std::string text(limit + GetParam().extra, 'x');
    ASSERT_TRUE(testenv::WriteFile(file, text));
    // Old contents show what happens to the output: it is replaced on success and emptied on
    // failure, so no stale or partial text is left.
    std::string out = "old";
    EXPECT_EQ(ReadRegularFile(file.c_str(), out, limit), GetParam().read);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not some 100000
    // characters.
    EXPECT_TRUE(out == (GetParam().read ? text : std::string())) << out.size() << " bytes read";
}

INSTANTIATE_TEST_SUITE_P(Edges, SizeBoundTest,
                         ::testing::Values(SBoundCase{"AtTheBound", 0, true}, SBoundCase{"OneByteOver", 1, false}),
                         [](const ::testing::TestParamInfo<SBoundCase>& info) { return std::string(info.param.name); });

// ---- settings files that are not regular files, or are too large

enum class EHostileFile { Fifo, Oversized };

struct SHostileCase {
    const char* name;
    EHostileFile kind;
};
void PrintTo(const SHostileCase& c, std::ostream* os) { *os << c.name; }

// An INI text holding the test key's "Value" as `value`, padded with comment
// lines to just over the size bound.
std::string OversizedSettings(const char* value) {
    // The key is written in the escaped form QSettings uses. The value stands before the padding,
    // so a reader that merely stopped at the bound would return it and fail the test.
    std::string text = std::string("[Software]\nORNEX%20Technologies\\Settings%20Test\\Value=") + value + "\n";
    // The loop runs while the size is at or below the bound, so the text ends at least one byte
    // above it.
    while (text.size() <= static_cast<size_t>(MAX_SETTINGS_FILE_SIZE))
        text += "; padding padding padding padding padding padding padding padding padding\n";
    return text;
}

// Adds a FIFO or an oversized file to the clean state of SettingsTest. Make() must run first,
// because the other helpers work on the path it stores.
class HostileSettingsTest : public SettingsTest, public ::testing::WithParamInterface<SHostileCase> {
protected:
    void Make(const QString& path) {
        m_sPath = path.toStdString();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (GetParam().kind == EHostileFile::Fifo) {
            // mkfifo fails if the path already exists, so a test must not seed the same file
            // beforehand.
            ASSERT_EQ(mkfifo(m_sPath.c_str(), 0600), 0);
        } else {
            ASSERT_TRUE(testenv::WriteFile(m_sPath, OversizedSettings("big")));
        }
    }
    // Runs `calls` on a thread of its own. Should they block on the FIFO,
    // the test ends the wait itself (opening and closing the writing end)
    // after far longer than they need, so a failure is a failure, not a hang.
    bool RunBounded(const std::function<void()>& calls) {
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        std::thread worker([&] {
            calls();
            finished.set_value();
        });
        const bool inTime = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Each pass can release one blocked open. It repeats because the calls may open the FIFO
        // several times and block again each time.
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            // With O_NONBLOCK this open fails at once while no reader has the FIFO open. Once a
            // reader is waiting it succeeds, and the close then gives that reader an end of file.
            const int writer = open(m_sPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) close(writer);
        }
        // Always reached before returning, since destroying a joinable thread ends the process and
        // the worker still refers to locals here.
        worker.join();
        // Keeps the verdict of the first wait: calls that finish only after the help above still
        // count as blocked.
        return inTime;
    }
    // The hostile file is still what the test made.
    void ExpectUntouched() {
        struct stat st;
        // lstat does not follow links, so a file replaced by a link would be noticed.
        ASSERT_EQ(lstat(m_sPath.c_str(), &st), 0);
        if (GetParam().kind == EHostileFile::Fifo) {
            // Only the type is checked, because opening a FIFO for reading would block without a
            // writer.
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else {
            EXPECT_TRUE(testenv::ReadFile(m_sPath) == OversizedSettings("big")) << "the oversized file changed";
        }
    }
    std::string m_sPath;
};

// In place of the application's own per-user file: that file reads as
// absent (Qt's fallback to the machine-wide file still answers) and a write
// fails without touching it.
TEST_P(HostileSettingsTest, TheApplicationsFileReadsAsAbsentAndIsNotWritten) {
    SeedApp(QSettings::SystemScope, L"Value", "system");
    Make(AppFile(UserFolder()));
    CAtlString value;
    unsigned long result = 9;
    unsigned long written = 9;
    EXPECT_TRUE(RunBounded([&] {
        value = GetPreferenceString(1, kTestKey, L"Value", L"default", &result, kDomain);
        written = WritePreferenceString(1, kTestKey, L"New", L"v", kDomain);
    })) << "a settings call waited on the file";
    // The hostile per-user file is skipped without an error, so the machine-wide value answers
    // instead of the default.
    EXPECT_TRUE(value == L"system") << QString(value).toStdString();
    EXPECT_EQ(result, 0u);
    // Unlike an unwritable machine-wide path, this write has no other file to go to and must
    // report failure.
    EXPECT_EQ(written, 2u);
    ExpectUntouched();
}

// In place of the machine-wide organisation file, which every object reads
// through Qt's fallbacks: the other files still read and write as before.
TEST_P(HostileSettingsTest, TheMachineWideOrganisationFileReadsAsAbsent) {
    // Both values are seeded before Make(). A QSettings object opened afterwards would read the
    // hostile file through its fallbacks, outside the time limit of RunBounded.
    SeedApp(QSettings::UserScope, L"Value", "user");
    SeedApp(QSettings::SystemScope, L"Other", "machine");
    Make(SystemFolder() + "/ORNEX Technologies.conf");
    CAtlString user, machine, missing;
    unsigned long userResult = 9, machineResult = 9, missingResult = 9, written = 9;
    EXPECT_TRUE(RunBounded([&] {
        user = GetPreferenceString(1, kTestKey, L"Value", L"default", &userResult, kDomain);
        // "Other" exists only in the application's machine-wide file, so the per-user root has to
        // reach it past the hostile organisation file.
        machine = GetPreferenceString(1, kTestKey, L"Other", L"default", &machineResult, kDomain);
        // "Value" is stored per user only. Root 0 must not look there, so the default with code 2
        // is correct.
        missing = GetPreferenceString(0, kTestKey, L"Value", L"default", &missingResult, kDomain);
        written = WritePreferenceString(1, kTestKey, L"New", L"v", kDomain);
    })) << "a settings call waited on the file";
    EXPECT_TRUE(user == L"user");
    EXPECT_EQ(userResult, 0u);
    EXPECT_TRUE(machine == L"machine");
    EXPECT_EQ(machineResult, 0u);
    EXPECT_TRUE(missing == L"default");
    EXPECT_EQ(missingResult, 2u);
    EXPECT_EQ(written, 0u);
    EXPECT_NE(ReadAll(AppFile(UserFolder())).find("New=v"), std::string::npos);
    ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileSettingsTest,
                         ::testing::Values(SHostileCase{"Fifo", EHostileFile::Fifo},
                                           SHostileCase{"Oversized", EHostileFile::Oversized}),
                         [](const ::testing::TestParamInfo<SHostileCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
