// LoadTranslator end to end: the drivers' install folder and the user's
// language chosen through the settings, the table installed into the running
// (offscreen) application, and tr() texts translated.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>

#include "LocalisationTestSupport.h"
#include "OXLocale.h"
#include "ResourceManagerLinux.h"

using namespace l10ntest;

namespace {

// The settings choose the language and the folder, and the tests then look at what Qt's own
// translation calls return. The application object outlives each test, so whatever is installed
// into it has to be taken out again.
class Translator : public LocalisationTest {
protected:
    void SetUp() override {
        LocalisationTest::SetUp();
        m_drivers = MakeLanguagesFolder("drivers", StandardLanguagesXml());
        SetDriversDirectory(m_drivers);
        // The translator's own id lookup reads the list named by the
        // machine-wide "Language Setup" file.
        SetMasterFolder(m_drivers);
        // Exit has an empty value on purpose, to show the fallback to the source text through
        // tr(). The Portuguese table is big-endian, so both byte orders pass through the whole
        // path.
        WriteStrings(m_drivers + "/Languages", "de", "Drivers Tools",
                     Utf16Bytes(u"\"Open\" = \"\u00D6ffnen\";\n\"Exit\" = \"\";\n", ByteOrder::LittleWithMark));
        WriteStrings(m_drivers + "/Languages", "pt_BR", "Drivers Tools",
                     Utf16Bytes(u"\"Open\" = \"Abrir\";\n", ByteOrder::BigWithMark));
    }
    void TearDown() override {
        // The translator is a static object that stays installed in the shared application. Left
        // in place, it would still translate Open in a later test that expects the plain source
        // text.
        QCoreApplication::removeTranslator(&OXLocale::m_translator);
        LocalisationTest::TearDown();
    }
    std::string m_drivers;
};

TEST_F(Translator, UserLanguageTranslatesTrTexts) {
    // The setting holds the language id as hexadecimal text: "407" stands for 0x407, which selects
    // the de folder.
    SetUserLanguageId("ORNEX Board", "407");
    ASSERT_TRUE(LoadTranslator(eBoardSoftwareGroup, *qApp, L"Drivers Tools"));
    EXPECT_EQ("\xC3\x96" "ffnen", QObject::tr("Open").toStdString());
    QLabel label(QObject::tr("Open"));
    EXPECT_EQ("\xC3\x96" "ffnen", label.text().toStdString());
    EXPECT_EQ("Exit", QObject::tr("Exit").toStdString());      // empty translation
    EXPECT_EQ("Cancel", QObject::tr("Cancel").toStdString());  // no entry
    EXPECT_EQ(Qt::LeftToRight, qApp->layoutDirection());

    // Loading again in another language replaces the table.
    SetUserLanguageId("ORNEX Board", "416");
    ASSERT_TRUE(LoadTranslator(eBoardSoftwareGroup, *qApp, L"Drivers Tools"));
    // The table is keyed by source text alone, so the context "Menu" finds the same entry that
    // tr() would.
    EXPECT_EQ("Abrir", QCoreApplication::translate("Menu", "Open").toStdString());
}

// The user setting still says German here, so getting Abrir rather than Öffnen proves that the
// override is preferred to the setting.
TEST_F(Translator, LocaleOverrideWins) {
    SetUserLanguageId("ORNEX Board", "407");
    OXLocale::OverrideLocale("pt_BR");
    ASSERT_TRUE(LoadTranslator(eBoardSoftwareGroup, *qApp, L"Drivers Tools"));
    EXPECT_EQ("Abrir", QObject::tr("Open").toStdString());
}

TEST_F(Translator, UnknownGroupAndMissingTablesInstallNothing) {
    SetUserLanguageId("ORNEX Board", "407");
    // The cast makes a group value that the loader does not accept. The table itself exists, so
    // the failure comes from the group alone.
    EXPECT_FALSE(LoadTranslator(static_cast<eOrnexAppGroup>(2), *qApp, L"Drivers Tools"));
    EXPECT_EQ("Open", QObject::tr("Open").toStdString());
    EXPECT_FALSE(LoadTranslator(eBoardSoftwareGroup, *qApp, L"No Such Table"));
    EXPECT_EQ("Open", QObject::tr("Open").toStdString());
    // An empty name means "BoardSW", which does not exist here.
    EXPECT_FALSE(LoadTranslator(eBoardSoftwareGroup, *qApp, L""));
    // Called directly with an existing language folder, an empty table name fails as well.
    EXPECT_FALSE(InstallTranslator("de", "", QString::fromStdString(m_drivers + "/Languages/")));
}

// No user language is set, so the code is derived from the desktop locale, and the expected en_CA
// holds only when that is C. The value "Open (CA)" is quoted because a bare space would end the
// token and shift the pairs after it.
TEST_F(Translator, NoLanguageSettingFollowsTheDesktop) {
    if (QLocale::system().name() != QLatin1String("C")) GTEST_SKIP() << "needs the C locale";
    // Desktop "C" gives en_CA.
    WriteStrings(m_drivers + "/Languages", "en_CA", "Drivers Tools",
                 Utf16Bytes(u"Colour=Colour;Open=\"Open (CA)\";", ByteOrder::LittleWithMark));
    QString code;
    GetLangCodeInLanguageSetup("ORNEX Board", code);
    EXPECT_EQ("en_CA", code.toStdString());
    ASSERT_TRUE(LoadTranslator(eBoardSoftwareGroup, *qApp, L"Drivers Tools"));
    EXPECT_EQ("Open (CA)", QObject::tr("Open").toStdString());
}

// The setting is stored under a key starting with Software/, while GetInstallPath is given the
// rest of the key without that prefix.
TEST_F(Translator, LessonApplicationFolders) {
    const std::string jotpad = testenv::MakeTempDir("jotpad");
    SetValue(MachineOrganisationSettings(),
             "Software/ORNEX Technologies/Jotpad Software/Install Information/JotpadExePath",
             QString::fromStdString(jotpad));
    QString path;
    GetInstallPath("ORNEX Technologies/Jotpad Software/Install Information/JotpadExePath", path);
    EXPECT_EQ(jotpad, path.toStdString());
    SetUserLanguageId("Jotpad", "407");
    // Each table exists in just one of the two folders, and both translate Pen differently, so the
    // result shows which file was read: Stift from the resources folder, Feder from the Languages
    // folder beside bin. The empty name in the first load stands for the table Jotpad.
    const std::string resources = jotpad + "/bin/Jotpad/resources/Languages";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(resources)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(jotpad + "/Languages")));
    WriteStrings(resources, "de", "Jotpad", Utf16Bytes(u"Pen=Stift;", ByteOrder::LittleWithMark));
    WriteStrings(jotpad + "/Languages", "de", "Other", Utf16Bytes(u"Pen=Feder;", ByteOrder::LittleWithMark));
    ASSERT_TRUE(LoadTranslator(eJotpadGroup, *qApp, L""));
    EXPECT_EQ("Stift", QObject::tr("Pen").toStdString());
    ASSERT_TRUE(LoadTranslator(eJotpadGroup, *qApp, L"Other"));
    EXPECT_EQ("Feder", QObject::tr("Pen").toStdString());
}

// This loader takes no application group and also sets the layout direction, right to left for ar.
// Loading de afterwards must set it back, which also leaves the shared application in the
// left-to-right state that UserLanguageTranslatesTrTexts expects.
TEST_F(Translator, OptionalLoaderSetsLayoutDirection) {
    OXLocale::OverrideLocale("ar");
    WriteStrings(m_drivers + "/Languages", "ar", "Drivers Tools", Utf16Bytes(u"Open=Iftah;", ByteOrder::LittleWithMark));
    EXPECT_TRUE(OXLocale::LoadTranslator("Drivers Tools", *qApp));
    EXPECT_EQ(Qt::RightToLeft, qApp->layoutDirection());
    EXPECT_EQ("Iftah", QObject::tr("Open").toStdString());
    OXLocale::OverrideLocale("de");
    EXPECT_TRUE(OXLocale::LoadTranslator("Drivers Tools", *qApp));
    EXPECT_EQ(Qt::LeftToRight, qApp->layoutDirection());
    EXPECT_EQ("de", OXLocale::GetCurrentLocaleDirName(false).toStdString());
}

}  // namespace
