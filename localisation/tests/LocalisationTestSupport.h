// Fixtures shared by the localisation tests: language list files, UTF-16
// string tables and the settings that the lookups read, all in temporary
// folders and the temporary QSettings scopes of the test main.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "LinuxLanguageTools.h"
#include "OXLocale.h"
#include "TestEnv.h"

namespace l10ntest {

inline const char* kOrg() { return "ORNEX Technologies"; }

// The machine-wide organisation file, which holds the settings-store values
// of the install information ("Software/...").
inline QSettings* MachineOrganisationSettings() {
    return new QSettings(QSettings::NativeFormat, QSettings::SystemScope, kOrg(), QString());
}
inline QSettings* MachineLanguageSetup() {
    return new QSettings(QSettings::NativeFormat, QSettings::SystemScope, kOrg(), "Language Setup");
}
inline QSettings* UserLanguageSetup() {
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrg(), "Language Setup");
}

inline void SetValue(QSettings* settings, const QString& key, const QString& value) {
    settings->setValue(key, value);
    settings->sync();
    delete settings;
}

inline void ClearAllSettings() {
    for (QSettings* s : {MachineOrganisationSettings(), MachineLanguageSetup(), UserLanguageSetup()}) {
        s->clear();
        s->sync();
        delete s;
    }
}

// Makes <folder>/Languages/languages.xml the master file for both finders:
// the settings-store value "Path" of the language setup key, and the
// machine-wide "Language Setup" file's "Path".
inline void SetMasterFolder(const std::string& folder) {
    SetValue(MachineOrganisationSettings(), "Software/ORNEX Technologies/Language Setup/Path",
             QString::fromStdString(folder));
    SetValue(MachineLanguageSetup(), "Path", QString::fromStdString(folder));
}

inline void SetDriversDirectory(const std::string& folder) {
    SetValue(MachineOrganisationSettings(),
             "Software/ORNEX Technologies/ORNEX Board Drivers/Install Information/Drivers Directory",
             QString::fromStdString(folder));
}

inline void SetUserLanguageId(const QString& group, const QString& idText) {
    SetValue(UserLanguageSetup(), group.isEmpty() ? QString("LanguageID") : group + "/LanguageID", idText);
}

inline const char* StandardLanguagesXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<LanguagePacks>\n"
           "  <Language ID=\"0409\" Code=\"en_US\" NativeName=\"English\"/>\n"
           "  <Language ID=\"0407\" Code=\"de\" NativeName=\"Deutsch\"/>\n"
           "  <Language ID=\"1009\" Code=\"en_CA\" NativeName=\"English (Canada)\"/>\n"
           "  <Language ID=\"0416\" Code=\"pt_BR\" NativeName=\"Portugu\xC3\xAAs (Brasil)\"/>\n"
           "  <Pack ID=\"0401\" Code=\"ar\" NativeName=\"Arabic\" RightToLeft=\"1\"/>\n"
           "  <Language ID=\"0c04\" Code=\"zh-Hant\" NativeName=\"Chinese\"/>\n"
           "  <Language ID=\"zz\" Code=\"xx\" NativeName=\"No id\"/>\n"
           "  <Language ID=\"0414\" Code=\"nb_NO\" NativeName=\"Norsk\"/>\n"
           "</LanguagePacks>\n";
}

// Writes <folder>/Languages/languages.xml and returns <folder>.
inline std::string MakeLanguagesFolder(const std::string& tag, const std::string& xml) {
    const std::string folder = testenv::MakeTempDir(tag);
    const std::string languages = folder + "/Languages";
    mkdir(languages.c_str(), 0700);
    EXPECT_TRUE(testenv::WriteFile(languages + "/languages.xml", xml));
    return folder;
}

enum class ByteOrder { LittleWithMark, BigWithMark, LittleNoMark };
inline void PrintTo(ByteOrder order, std::ostream* os) {
    *os << (order == ByteOrder::LittleWithMark ? "LittleEndianWithMark"
            : order == ByteOrder::BigWithMark  ? "BigEndianWithMark"
                                               : "LittleEndianWithoutMark");
}

inline std::string Utf16Bytes(const std::u16string& text, ByteOrder order) {
    std::u16string units = text;
    if (order != ByteOrder::LittleNoMark) units.insert(units.begin(), u'\xFEFF');
    std::string bytes;
    for (char16_t u : units) {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>((u >> 8) & 0xFF);
        if (order == ByteOrder::BigWithMark) {
            bytes += hi;
            bytes += lo;
        } else {
            bytes += lo;
            bytes += hi;
        }
    }
    return bytes;
}

// Writes <languagesFolder>/<code>/<name>.strings.
inline void WriteStrings(const std::string& languagesFolder, const std::string& code, const std::string& name,
                         const std::string& bytes) {
    const std::string dir = languagesFolder + "/" + code;
    mkdir(dir.c_str(), 0700);
    ASSERT_TRUE(testenv::WriteFile(dir + "/" + name + ".strings", bytes));
}

// Every test starts in an empty working directory with no settings, no
// overrides and no KDE session.
class LocalisationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No session bus for tests: widgets (the parser warning box, labels)
        // would otherwise try to reach one.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        ClearAllSettings();
        unsetenv("KDE_FULL_SESSION");
        CLanguageTools::ResetOverrideLanguagesXMLPath();
        OXLocale::OverrideLocale(QString());
        OXLocale::SetProjectName(QString());
        char buffer[4096];
        m_previousDir = getcwd(buffer, sizeof buffer) ? buffer : "/";
        m_workDir = testenv::MakeTempDir("cwd");
        ASSERT_EQ(0, chdir(m_workDir.c_str()));
    }
    void TearDown() override {
        EXPECT_EQ(0, chdir(m_previousDir.c_str()));
        ClearAllSettings();
        unsetenv("KDE_FULL_SESSION");
    }

    // A languages.xml in the working directory.
    void WriteWorkingDirLanguages(const std::string& xml) {
        ASSERT_TRUE(testenv::WriteFile(m_workDir + "/languages.xml", xml));
    }

    std::string m_workDir;
    std::string m_previousDir;
};

inline std::string Narrow(const CAtlString& s) { return QString(s).toStdString(); }

}  // namespace l10ntest
