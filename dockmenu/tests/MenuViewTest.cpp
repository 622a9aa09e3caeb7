// The tray view offscreen: which entries the shipped and small layouts show
// for installed and missing tools, what choosing an entry asks of the
// controller, the floating-toolbar entries, the icon's pictures, the
// sidebar's edge and its name, readable at the menu's height.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QMenu>
#include <QTranslator>

#include <iostream>
#include <string>
#include <utility>
#include <thread>
#include <sys/stat.h>

#include "DockmenuTestSupport.h"
#include "MenuResources.h"
#include "MenuView.h"
#include "MenuViewTestAccess.h"
#include "Preference.h"
#include "SidebarMenu.h"
#include "TestEnv.h"
#include "ToolPath.h"

// How the sidebar menu writes its name: the pixel size and the text shown.
class CSidebarMenuTesting {
public:
    static std::pair<int, QString> Writing(const CSidebarMenu& menu) {
        QFont font = menu.font();
        const QString shown = menu.fitText(font);
        return {font.pixelSize(), shown};
    }
};

namespace {

using namespace dockmenutest;

void Touch(const std::string& path) {
    const QString file = QString::fromStdString(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(testenv::WriteFile(path, "tool"));
}

// Records what the view asks; the model is whatever the test gives.
class CFakeController : public IMenuController {
public:
    IMenuModel* getModel() override { return m_pModel; }
    bool launchApplication(const QString& key, const QString& command, const QList<QString>& arguments) const override {
        m_lstCalls.append("launch " + key + " " + command + " [" + QStringList(arguments).join("|") + "]");
        return true;
    }
    void executeCustomCommand(const QString& command, const QList<QString>& arguments) override {
        m_lstCalls.append("command " + command + " [" + QStringList(arguments).join("|") + "]");
    }
    bool isRunning(const QString& name) const override { return name == "Glidekit" && m_bGlidekitRunning; }

    IMenuModel* m_pModel = nullptr;
    bool m_bGlidekitRunning = false;
    mutable QStringList m_lstCalls;
};

class MenuViewTest : public CInstallTest {
protected:
    void TearDown() override {
        view.reset();
        model.reset();
    }

    void Build(const QString& layout) {
        model.reset(new CMenuModel(layout));
        ASSERT_TRUE(model->build());
        controller.m_pModel = model.get();
        view.reset(new CMenuView(&controller));
    }
    QString Layout(const std::string& body) {
        const std::string path = testenv::MakeTempDir("layout") + "/layout.xml";
        EXPECT_TRUE(testenv::WriteFile(path, body));
        return QString::fromStdString(path);
    }

    // label:visible for every entry of a menu, separators as "-".
    static QStringList Entries(const QMenu* menu) {
        QStringList entries;
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator())
                entries << "-";
            else
                entries << action->text() + (action->isVisible() ? ":shown" : ":hidden");
        }
        return entries;
    }
    QAction* Entry(const QString& label) const {
        for (QAction* action : CMenuViewTesting::EntryActions(*view))
            if (action->text() == label) return action;
        ADD_FAILURE() << "no entry " << label.toStdString();
        return nullptr;
    }

    CFakeController controller;
    std::unique_ptr<CMenuModel> model;
    std::unique_ptr<CMenuView> view;
};

TEST_F(MenuViewTest, DefaultLayoutShowsInstalledToolsAndCustomEntries) {
    Build(":/DefaultLayout.xml");
    // Tunebox is missing; the calibration tool is a custom entry, shown
    // whether installed or not.
    EXPECT_EQ(Entries(CMenuViewTesting::TopMenu(*view)),
              QStringList({"ORNEX Settings:hidden", "Aligner:shown", "-", "Help:shown", "-", "Exit:shown"}));
    EXPECT_TRUE(CMenuViewTesting::SubMenus(*view).isEmpty());
    EXPECT_EQ(Entry("Aligner")->objectName(), "Aligner");

    // Installed after the start: shown at the next activation, and hidden
    // again once removed.
    Touch(drivers + "/bin/Tunebox");
    view->update();
    EXPECT_TRUE(Entry("ORNEX Settings")->isVisible());
    ASSERT_EQ(unlink((drivers + "/bin/Tunebox").c_str()), 0);
    view->onIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(Entry("ORNEX Settings")->isVisible());
    CMenuViewTesting::TopMenu(*view)->hide();
}

TEST_F(MenuViewTest, MissingDirectoryValueMeansNotInstalled) {
    // The bare command path exists relative to the current folder, but
    // without the value the tool is not installed.
    DeletePreference(0, CAtlString(kInstallKey), CAtlString(L"Drivers Directory"),
                     CAtlString(kToolPathSettingsDomain));
    const std::string cwd = testenv::MakeTempDir("cwd");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(cwd)));
    Touch(cwd + "/bin/Tunebox");
    Build(":/DefaultLayout.xml");
    QDir::setCurrent(previous);
    EXPECT_FALSE(Entry("ORNEX Settings")->isVisible());
    QString path;
    EXPECT_FALSE(ResolveToolPath(kDriversPathKey, "bin/Tunebox", &path));
    EXPECT_TRUE(path.isEmpty());
}

TEST_F(MenuViewTest, ToolPathUndoublesSplitsAndJoinsWithOneSlash) {
    struct Case {
        std::string directory;
        const char* expected;
    } cases[] = {
        {"/opt/ornex", "/opt/ornex/bin/Tunebox"},
        {"/opt/ornex/", "/opt/ornex/bin/Tunebox"},
        {"\\opt\\ornex", "/opt/ornex/bin/Tunebox"},
    };
    for (const Case& c : cases) {
        SetMachineValue(kInstallKey, L"Drivers Directory", c.directory);
        QString path;
        EXPECT_TRUE(ResolveToolPath(kDriversPathKey, "bin/Tunebox", &path));
        EXPECT_EQ(path, c.expected) << c.directory;
        // Single backslashes name the same value.
        EXPECT_TRUE(ResolveToolPath(
            "Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information\\Drivers Directory",
            "bin/Tunebox", &path));
        EXPECT_EQ(path, c.expected);
    }
    SetMachineValue(kInstallKey, L"Drivers Directory", "");
    QString path;
    EXPECT_FALSE(ResolveToolPath(kDriversPathKey, "bin/Tunebox", &path));
    EXPECT_FALSE(ResolveToolPath("NoBackslash", "bin/Tunebox", &path));
}

TEST_F(MenuViewTest, ShippedCustomLayoutHidesItsEmptySubmenu) {
    // Only the screen-curtain tool is installed: the empty submenu has no
    // entry of its own to show, whatever the tools after it.
    Touch(jotpad + "/bin/ScreenCurtain");
    Build(":/CustomLayout.xml");
    ASSERT_EQ(CMenuViewTesting::SubMenus(*view).size(), 1);
    QMenu* submenu = CMenuViewTesting::SubMenus(*view).first();
    EXPECT_EQ(submenu->parent(), CMenuViewTesting::TopMenu(*view));
    EXPECT_FALSE(submenu->menuAction()->isVisible());
    EXPECT_EQ(Entries(CMenuViewTesting::TopMenu(*view)),
              QStringList({"Jotpad:hidden", "Typerack:hidden", "Show Glide Kit:hidden", "Hide Glide Kit:hidden", "-",
                           ":hidden", "Screen Curtain:shown", "Halobeam:hidden", "Zoomlens:hidden",
                           "Screen Grabber Toolbar:hidden", "-", "ORNEX Settings:hidden", "Aligner:shown", "-",
                           "Help:shown", "-", "Exit:shown"}));
}

TEST_F(MenuViewTest, SubmenuIsHiddenOnlyWhenAllItsOwnEntriesAre) {
    Touch(drivers + "/bin/B");
    Build(Layout("<layout><menu>"
                 "<menu><string>First</string>"
                 "<item><action>launcher</action><string>A</string><LINUXcommand>bin/A</LINUXcommand>"
                 "<installPathKey>" + kDriversPathKey.toStdString() + "</installPathKey></item>"
                 "<separator/></menu>"
                 "<menu><string>Second</string>"
                 "<item><action>launcher</action><string>B</string><LINUXcommand>bin/B</LINUXcommand>"
                 "<installPathKey>" + kDriversPathKey.toStdString() + "</installPathKey></item>"
                 "<item><action>launcher</action><string>C</string><LINUXcommand>bin/C</LINUXcommand>"
                 "<installPathKey>" + kDriversPathKey.toStdString() + "</installPathKey></item></menu>"
                 "</menu></layout>"));
    ASSERT_EQ(CMenuViewTesting::SubMenus(*view).size(), 2);
    // First: its only entry is missing (its separator does not count).
    EXPECT_FALSE(CMenuViewTesting::SubMenus(*view)[0]->menuAction()->isVisible());
    EXPECT_EQ(Entries(CMenuViewTesting::SubMenus(*view)[0]), QStringList({"A:hidden", "-"}));
    // Second: one of its two entries is there.
    EXPECT_TRUE(CMenuViewTesting::SubMenus(*view)[1]->menuAction()->isVisible());
    EXPECT_EQ(Entries(CMenuViewTesting::SubMenus(*view)[1]), QStringList({"B:shown", "C:hidden"}));
    for (QMenu* submenu : CMenuViewTesting::SubMenus(*view))
        EXPECT_EQ(submenu->parent(), CMenuViewTesting::TopMenu(*view));
}

TEST_F(MenuViewTest, ChoosingEntriesCallsTheController) {
    Build(Layout("<layout><menu>"
                 "<item><action>launcher</action><string>Tool</string><LINUXcommand>bin/Tool</LINUXcommand>"
                 "<installPathKey>K\\\\V</installPathKey>"
                 "<arguments><argument>a \"b\"</argument><argument>c</argument></arguments></item>"
                 "<item><action>custom</action><string>Both</string><LINUXcommand>Help</LINUXcommand>"
                 "<messagePost><arguments><argument>ORNEX_GLKIT_6</argument><argument/>"
                 "<argument>SW_SHOW</argument></arguments></messagePost></item>"
                 "<item><string>Nothing</string><LINUXcommand>Exit</LINUXcommand></item>"
                 "</menu></layout>"));
    // The launcher's directory is not set: hidden, yet choosing it still
    // asks the controller, which decides.
    Entry("Tool")->trigger();
    Entry("Both")->trigger();
    // No known action: shown, and nothing happens.
    EXPECT_TRUE(Entry("Nothing")->isVisible());
    Entry("Nothing")->trigger();
    EXPECT_EQ(controller.m_lstCalls, QStringList({"launch K\\\\V bin/Tool [a \"b\"|c]",
                                                  "command PostWindowMessage [ORNEX_GLKIT_6||SW_SHOW]",
                                                  "command Help []"}));
}

TEST_F(MenuViewTest, FloatingToolbarEntries) {
    Touch(tools + "/bin/Glidekit");
    Build(":/CustomLayout.xml");
    const QString key = "Software\\\\ORNEX Technologies\\\\ORNEX Tools\\\\ToolsPath";
    struct Case {
        const char* entry;
        bool running;
        QStringList calls;
    } cases[] = {
        {"Show Glide Kit", false,
         {"launch " + key + " bin/Glidekit [--show]", "launch " + key + " bin/Scribe []",
          "command PostWindowMessage [ORNEX_GLKIT_6||SW_SHOW]"}},
        {"Show Glide Kit", true, {"command PostWindowMessage [ORNEX_GLKIT_6||SW_SHOW]"}},
        {"Hide Glide Kit", false, {"command PostWindowMessage [ORNEX_GLKIT_6||SW_HIDE]"}},
        {"Hide Glide Kit", true, {"command PostWindowMessage [ORNEX_GLKIT_6||SW_HIDE]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.running ? " running" : " not running"));
        controller.m_lstCalls.clear();
        controller.m_bGlidekitRunning = c.running;
        Entry(c.entry)->trigger();
        EXPECT_EQ(controller.m_lstCalls, c.calls);
    }
}

TEST_F(MenuViewTest, ReopensTheFloatingToolbarThatRanAtTheLastExit) {
    const QString key = "Software\\\\ORNEX Technologies\\\\ORNEX Tools\\\\ToolsPath";
    for (int wasRunning : {0, 1}) {
        SCOPED_TRACE(wasRunning);
        WritePreferenceInt(1, CAtlString(kBoardToolsKey), CAtlString(L"GlidekitWasRunning"), wasRunning,
                           CAtlString(kToolPathSettingsDomain));
        controller.m_lstCalls.clear();
        Build(":/CustomLayout.xml");
        EXPECT_EQ(controller.m_lstCalls,
                  wasRunning ? QStringList({"launch " + key + " bin/Glidekit [--show]",
                                            "launch " + key + " bin/Scribe []",
                                            "command PostWindowMessage [ORNEX_GLKIT_6||SW_SHOW]"})
                             : QStringList());
    }
}

TEST_F(MenuViewTest, IconFollowsTheState) {
    Build(":/DefaultLayout.xml");
    QSystemTrayIcon* icon = CMenuViewTesting::TrayIcon(*view);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), "ORNEX Board");
    EXPECT_EQ(icon->contextMenu(), CMenuViewTesting::TopMenu(*view));
    EXPECT_EQ(icon->icon().cacheKey(), CMenuViewTesting::StatusIcon(*view, CONNECTION_NORMAL)->cacheKey());
    for (CONNECTION_STATUS state : {CONNECTION_WARNING, CONNECTION_ERROR, CONNECTION_NORMAL}) {
        view->updateStatus(state);
        EXPECT_EQ(CMenuViewTesting::Status(*view), state);
        EXPECT_EQ(icon->icon().cacheKey(), CMenuViewTesting::StatusIcon(*view, state)->cacheKey());
        EXPECT_FALSE(icon->icon().pixmap(64, 64).isNull());
    }
    // Any other value changes nothing.
    view->updateStatus(static_cast<CONNECTION_STATUS>(7));
    EXPECT_EQ(icon->icon().cacheKey(), CMenuViewTesting::StatusIcon(*view, CONNECTION_NORMAL)->cacheKey());

    // A second start: shown again; another text is ignored.
    view->messageReceived("Do I exist");
    EXPECT_TRUE(icon->isVisible());
    view->hide();
    view->messageReceived("Do I exist?");
    EXPECT_FALSE(icon->isVisible());
}

TEST_F(MenuViewTest, ABurstOfStatesPostsOneSignalAndShowsTheLast) {
    Build(":/DefaultLayout.xml");
    int posts = 0;
    QObject::connect(view.get(), &CMenuView::VXSDKProcessDataSignal, [&posts] { ++posts; });
    // Status events arrive on the SDK's queue thread, faster than the GUI
    // thread runs its queue.
    std::thread([&] {
        for (int i = 0; i < 10000; ++i) view->updateStatus(i % 2 ? CONNECTION_ERROR : CONNECTION_WARNING);
    }).join();
    EXPECT_EQ(posts, 1);
    QCoreApplication::sendPostedEvents(view.get(), QEvent::MetaCall);
    EXPECT_EQ(CMenuViewTesting::TrayIcon(*view)->icon().cacheKey(),
              CMenuViewTesting::StatusIcon(*view, CONNECTION_ERROR)->cacheKey());
    // Once shown, the next state posts again.
    std::thread([&] { view->updateStatus(CONNECTION_NORMAL); }).join();
    EXPECT_EQ(posts, 2);
    QCoreApplication::sendPostedEvents(view.get(), QEvent::MetaCall);
    EXPECT_EQ(CMenuViewTesting::TrayIcon(*view)->icon().cacheKey(),
              CMenuViewTesting::StatusIcon(*view, CONNECTION_NORMAL)->cacheKey());
}

// Translates "Aligner" into right-to-left text.
class CRightToLeftTranslator : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        return QString(source) == "Aligner" ? QString::fromUtf8("\xD7\x9B\xD7\x99\xD7\x95\xD7\x9C") : QString();
    }
    bool isEmpty() const override { return false; }
};

TEST_F(MenuViewTest, SidebarEdgeAndPictures) {
    Build(":/DefaultLayout.xml");
    EXPECT_TRUE(CMenuViewTesting::TopMenu(*view)->hasSidebar());
    EXPECT_TRUE(CMenuViewTesting::TopMenu(*view)->sidebarOnLeft());
    // The menu paints with its picture.
    CMenuViewTesting::TopMenu(*view)->grab();

    CRightToLeftTranslator rtl;
    QCoreApplication::installTranslator(&rtl);
    Build(":/DefaultLayout.xml");
    QCoreApplication::removeTranslator(&rtl);
    EXPECT_TRUE(CMenuViewTesting::TopMenu(*view)->hasSidebar());
    EXPECT_FALSE(CMenuViewTesting::TopMenu(*view)->sidebarOnLeft());

    // Other sidebar style: no picture.
    Build(Layout("<layout><iconStyle>jotpad</iconStyle><sidebarStyle>Drivers</sidebarStyle><menu/></layout>"));
    EXPECT_FALSE(CMenuViewTesting::TopMenu(*view)->hasSidebar());
    EXPECT_EQ(CMenuViewTesting::StatusIcon(*view, CONNECTION_ERROR)->pixmap(256, 256).toImage(),
              QIcon(":/Images/jotpad_error.png").pixmap(256, 256).toImage());
}

// Where the menu, painted at its size, shows the sidebar's writing (its
// near-white pixels within the strip): the extent along the strip, and
// across it.
QRect SidebarWriting(CSidebarMenu* menu, int strip) {
    menu->resize(menu->sizeHint());
    const QImage image = menu->grab().toImage();
    const int left = menu->sidebarOnLeft() ? 0 : image.width() - strip;
    QRect writing;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < left + strip; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() >= 180 && c.green() >= 180 && c.blue() >= 180) writing |= QRect(x, y, 1, 1);
        }
    return writing;
}

TEST_F(MenuViewTest, SidebarNameIsWrittenReadablyAtTheMenusHeight) {
    // The shipped layout with no tool installed: the shortest menu (three
    // entries), on either edge.
    for (bool rightToLeft : {false, true}) {
        CRightToLeftTranslator rtl;
        if (rightToLeft) QCoreApplication::installTranslator(&rtl);
        Build(":/DefaultLayout.xml");
        QCoreApplication::removeTranslator(&rtl);
        CSidebarMenu* menu = CMenuViewTesting::TopMenu(*view);
        ASSERT_EQ(menu->sidebarOnLeft(), !rightToLeft);
        EXPECT_EQ(menu->sidebarText(), "ORNEX Board");
        const QRect writing = SidebarWriting(menu, 16);
        // Glyphs of at least 7 pixels across the strip, and at least 5
        // pixels along it per character: the name is not squashed.
        EXPECT_GE(writing.width(), 7) << rightToLeft;
        EXPECT_GE(writing.height(), 5 * menu->sidebarText().size()) << rightToLeft;
        EXPECT_LE(writing.bottom(), menu->sizeHint().height() - 2) << rightToLeft;
    }
}

// The name at the size the strip allows (12 pixels across a 16-pixel strip)
// on a tall menu; smaller, still whole, on a shorter one; cut short with an
// ellipsis only on a menu too short for it at 8 pixels.
TEST_F(MenuViewTest, SidebarNameShrinksForAShortMenuAndIsCutOnlyBelowEightPixels) {
    const QPixmap picture(23, 352);
    const QString name = QStringLiteral("ORNEX Board");
    const struct {
        int entries;
        const char* kind;  // "largest", "smaller" or "cut"
    } rows[] = {{12, "largest"}, {3, "smaller"}, {1, "cut"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries);
        CSidebarMenu menu(picture, true);
        for (int i = 0; i < row.entries; ++i) menu.addAction(QStringLiteral("Entry %1").arg(i));
        menu.setSidebarText(name);
        const std::pair<int, QString> writing = CSidebarMenuTesting::Writing(menu);
        std::cout << row.entries << " entries, menu " << menu.sizeHint().height() << " px: name at "
                  << writing.first << " px: " << writing.second.toStdString() << std::endl;
        const std::string kind = row.kind;
        if (kind == "largest") {
            EXPECT_EQ(writing.first, 12);
            EXPECT_EQ(writing.second.toStdString(), name.toStdString());
        } else if (kind == "smaller") {
            EXPECT_GT(writing.first, 8);
            EXPECT_LT(writing.first, 12);
            EXPECT_EQ(writing.second.toStdString(), name.toStdString());
        } else {
            EXPECT_EQ(writing.first, 8);
            EXPECT_TRUE(writing.second.endsWith(QChar(0x2026))) << writing.second.toStdString();
            EXPECT_GT(writing.second.size(), 1);
        }
    }
}

TEST(MenuPictures, ResourcesHoldTheSixteenPictures) {
    InitDockmenuResources();
    struct Picture {
        const char* style;
        int sidebarWidth, sidebarHeight;
    } pictures[] = {{"drivers", 23, 352}, {"jotpad", 23, 352}, {"business_server", 22, 400}, {"business_client", 22, 420}};
    for (const Picture& p : pictures) {
        for (const char* suffix : {"", "_warning", "_error"}) {
            const QImage image(QString(":/Images/%1%2.png").arg(p.style, suffix));
            EXPECT_EQ(image.size(), QSize(256, 256)) << p.style << suffix;
        }
        const QImage sidebar(QString(":/Images/%1_sidebar.bmp").arg(p.style));
        EXPECT_EQ(sidebar.size(), QSize(p.sidebarWidth, p.sidebarHeight)) << p.style;
    }
}

}  // namespace
