// The tray program's start: which layout the settings give, the fallback to
// the default layout, and the failure text; its way out after the event loop.
#include <gtest/gtest.h>

#include <QSettings>

#include <memory>
#include <sys/stat.h>

#include "DockmenuTestSupport.h"
#include "MenuModel.h"
#include "MenuResources.h"
#include "TestEnv.h"
#include "TrayApplication.h"

namespace {

using namespace dockmenutest;

struct StartCase {
    const char* name;
    bool drivers;
    const char* custom;       // nullptr: not set
    const char* fallback;     // the default layout value; nullptr: not set
    const char* translation;  // nullptr: not set
    int items;                // -1: the start fails
    const char* exitLabel;    // the label of the last entry
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

const char kCustomItems = 17;
const char kDefaultItems = 6;

class TrayApplicationStart : public ::testing::TestWithParam<StartCase> {
protected:
    static void SetUpTestSuite() { InitDockmenuResources(); }
    void SetUp() override {
        ClearSettings();
        dir = testenv::MakeTempDir("layouts");
        testenv::WriteFile(dir + "/malformed.xml", "<layout><menu><item></menu>");
        // Cannot be opened as a file, even by root.
        mkdir((dir + "/unreadable.xml").c_str(), 0700);
        // French through the language list of the machine-wide language path.
        const std::string master = testenv::MakeTempDir("master");
        mkdir((master + "/Languages").c_str(), 0700);
        testenv::WriteFile(master + "/Languages/languages.xml",
                           "<LanguagePacks><Language ID=\"040C\" Code=\"fr\"/></LanguagePacks>");
        QSettings machine(QSettings::NativeFormat, QSettings::SystemScope, "ORNEX Technologies", "");
        machine.setValue("Software/ORNEX Technologies/Language Setup/Path", QString::fromStdString(master));
        machine.sync();
        QSettings user(QSettings::NativeFormat, QSettings::UserScope, "ORNEX Technologies", "Language Setup");
        user.setValue("ORNEX Board/LanguageID", "040C");
        user.sync();
    }
    std::string Path(const char* value) const {
        const std::string text = value;
        return text[0] == ':' ? text : dir + "/" + text;
    }
    std::string dir;
};

TEST_P(TrayApplicationStart, BuildsTheModel) {
    const StartCase& c = GetParam();
    if (c.drivers) SetMachineValue(kInstallKey, L"Drivers Directory", dir);
    if (c.custom) SetMachineValue(kInstallKey, L"CustomLayout", Path(c.custom));
    if (c.fallback) SetMachineValue(kInstallKey, L"DefaultLayout", Path(c.fallback));
    if (c.translation) SetMachineValue(kInstallKey, L"CustomLayoutTranslation", Path(c.translation));
    CTrayApplication tray;
    QString error;
    const bool built = tray.buildModel(error);
    std::unique_ptr<IMenuModel> model(tray.model());
    if (c.items < 0) {
        EXPECT_FALSE(built);
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(error, "An unexpected error. Unable to parse the custom or default XML.");
        return;
    }
    ASSERT_TRUE(built) << error.toStdString();
    ASSERT_NE(model, nullptr);
    const QList<CMenuItem> items = model->getMenuItems();
    ASSERT_EQ(items.size(), c.items);
    EXPECT_EQ(items.last().m_qsName, QString::fromUtf8(c.exitLabel));
    EXPECT_TRUE(error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayApplicationStart,
    ::testing::Values(
        StartCase{"CustomWithTranslation", true, ":/CustomLayout.xml", ":/DefaultLayout.xml",
                  ":/CustomLayoutTranslation.xml", kCustomItems, "Quitter"},
        StartCase{"OnlyDefault", true, nullptr, ":/DefaultLayout.xml", ":/CustomLayoutTranslation.xml",
                  kDefaultItems, "Quitter"},
        StartCase{"MalformedCustomFallsBack", true, "malformed.xml", ":/DefaultLayout.xml", nullptr, kDefaultItems,
                  "Exit"},
        StartCase{"UnreadableCustomFallsBack", true, "unreadable.xml", ":/DefaultLayout.xml", nullptr,
                  kDefaultItems, "Exit"},
        StartCase{"MissingCustomFallsBack", true, "missing.xml", ":/DefaultLayout.xml", nullptr, kDefaultItems,
                  "Exit"},
        StartCase{"MissingTranslationUsesTr", true, ":/CustomLayout.xml", nullptr, "missing.xml", kCustomItems,
                  "Exit"},
        StartCase{"BothFail", true, "malformed.xml", "missing.xml", nullptr, -1, ""},
        StartCase{"CustomFailsWithoutDefault", true, "malformed.xml", nullptr, nullptr, -1, ""},
        StartCase{"NoLayoutValues", true, nullptr, nullptr, nullptr, -1, ""},
        StartCase{"NoDriversDirectory", false, ":/CustomLayout.xml", ":/DefaultLayout.xml", nullptr, -1, ""}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The way out once the event loop has ended: after a quit signal the
// controller is shut down cleanly (its view, the tray icon, goes at once and
// the SDK's callbacks stop), as the menu's Exit would have done; a loop that
// ended otherwise (Exit, which did that already) leaves it as it is.
class TrayApplicationEnd : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { InitDockmenuResources(); }
    // The start's controller outlives the test's tray application.
    void TearDown() override { CTrayApplicationTesting::EndController(); }
};

TEST_P(TrayApplicationEnd, ShutsTheControllerDownCleanlyAfterAQuitSignal) {
    const bool quitSignal = GetParam();
    ClearSettings();
    SetMachineValue(kInstallKey, L"Drivers Directory", testenv::MakeTempDir("drivers"));
    SetMachineValue(kInstallKey, L"DefaultLayout", std::string(":/DefaultLayout.xml"));
    CTrayApplication tray;
    QString error;
    ASSERT_TRUE(tray.start(error)) << error.toStdString();
    CMenuController* controller = CTrayApplicationTesting::Controller();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(CMenuControllerTesting::View(*controller), nullptr);
    tray.endAfterEventLoop(quitSignal);
    EXPECT_EQ(CMenuControllerTesting::View(*controller) == nullptr, quitSignal);
}

INSTANTIATE_TEST_SUITE_P(Ends, TrayApplicationEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AfterAQuitSignal" : "WithoutASignal");
                         });

}  // namespace
