// The tray menu's layout model: the shipped layouts read as their tables,
// translated labels, and the reader's rules on small layouts in temp files.
#include <gtest/gtest.h>

#include <QSettings>

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "MenuModel.h"
#include "MenuResources.h"
#include "TestEnv.h"

namespace {

// Each pair of escaped backslashes in these literals leaves two backslash characters in the
// string, so the expected keys hold doubled separators. ExpectItems compares them character by
// character with what the model returns. The four constants and kDefaultRows are built at start-up
// in the order they are defined, so a constant must stay below those it is made from.
const QString kKey = "Software\\\\ORNEX Technologies\\\\";
const QString kDrivers = kKey + "ORNEX Board Drivers\\\\Install Information\\\\Drivers Directory";
const QString kJotpad = kKey + "Jotpad Software\\\\Install Information\\\\JotpadExePath";
const QString kTools = kKey + "ORNEX Tools\\\\ToolsPath";

// What one menu item must read as. The type is a plain number compared with m_eType, so
// renumbering the item types makes the shipped-layout test fail even if the reader still agrees
// with itself. The label is UTF-8 bytes, decoded before the comparison.
struct Row {
    int type;
    const char* label;
    const char* command;
    QString key;
    QList<QString> arguments;
};

const std::vector<Row> kDefaultRows = {
    {1, "ORNEX Settings", "bin/Tunebox", kDrivers, {}},
    {2, "Aligner", "bin/Aligner", kDrivers, {}},
    {0, "", "", "", {}},
    {2, "Help", "Help", "", {"jotpad"}},
    {0, "", "", "", {}},
    {2, "Exit", "Exit", "", {}},
};

// The custom layout is expected to end with the whole default menu, so its 11 rows are followed by
// the 6 of kDefaultRows, 17 in all. A change to the default rows therefore changes what is
// expected of both layouts.
std::vector<Row> CustomRows() {
    std::vector<Row> rows = {
        {1, "Jotpad", "bin/Jotpad/jotpad", kJotpad, {}},
        {1, "Typerack", "bin/OnScreenTyperack", kDrivers, {}},
        {1, "Show Glide Kit", "bin/Glidekit", kTools, {"--show"}},
        {1, "Hide Glide Kit", "bin/Glidekit", kTools, {"--close"}},
        {0, "", "", "", {}},
        {3, "", "", "", {}},
        {1, "Screen Curtain", "bin/ScreenCurtain", kJotpad, {}},
        {1, "Halobeam", "bin/Screen Halobeam", kJotpad, {}},
        {1, "Zoomlens", "bin/Zoomlens", kJotpad, {}},
        {1, "Screen Grabber Toolbar", "bin/Screen Grabber", kJotpad, {}},
        {0, "", "", "", {}},
    };
    rows.insert(rows.end(), kDefaultRows.begin(), kDefaultRows.end());
    return rows;
}

// Compares items and rows by position. The size assertion comes first because the loop indexes
// both lists; when it fails it leaves just this helper, and the calling test goes on. Beyond the
// row's own fields, each item must have no message arguments and must lie outside a submenu, so
// this helper suits flat layouts.
void ExpectItems(const QList<CMenuItem>& items, const std::vector<Row>& rows) {
    ASSERT_EQ(items.size(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const CMenuItem& item = items[static_cast<int>(i)];
        // Failures report the position counted from one, so the first row shows as 1.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(item.m_eType, rows[i].type);
        EXPECT_EQ(item.m_qsName, QString::fromUtf8(rows[i].label));
        EXPECT_EQ(item.m_qsCommand, QString(rows[i].command));
        EXPECT_EQ(item.m_qsInstallPathKey, rows[i].key);
        EXPECT_EQ(item.m_lstArguments, rows[i].arguments);
        EXPECT_TRUE(item.m_lstMessagePost.isEmpty());
        EXPECT_FALSE(item.m_bInSubMenu);
    }
}

// Stores the language as a hexadecimal id in the user's settings, and sync writes it out before a
// model is built. The value outlives the calling test, so a test that expects a certain language
// has to set it itself.
void SetUserLanguageId(const char* id) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "ORNEX Technologies", "Language Setup");
    settings.setValue("ORNEX Board/LanguageID", id);
    settings.sync();
}

// Gives each test a language list and an empty folder for its files. A translated label is reached
// in steps: the user's language id, such as 040C, is looked up in languages.xml, which gives the
// code fr, and that code picks the tr element in the translation file. SetUp provides the list,
// SetUserLanguageId the id, and Layout the files a test writes for itself.
class MenuModelTest : public ::testing::Test {
protected:
    // Runs once, ahead of the suite's first test. Paths that begin with a colon name Qt resources,
    // which have to be registered before a model can open them.
    static void SetUpTestSuite() { InitDockmenuResources(); }
    void SetUp() override {
        // A language list that names French and German, found through the
        // machine-wide language path.
        const std::string master = testenv::MakeTempDir("master");
        mkdir((master + "/Languages").c_str(), 0700);
        // A fatal failure here ends SetUp, and the test body is then skipped, so no test runs
        // against a missing language list.
        ASSERT_TRUE(testenv::WriteFile(master + "/Languages/languages.xml",
                                       "<LanguagePacks><Language ID=\"040C\" Code=\"fr\"/>"
                                       "<Language ID=\"0407\" Code=\"de\"/></LanguagePacks>"));
        // With an empty application name, QSettings uses the organisation-wide file instead of one
        // belonging to an application. The path stored there is the parent of the Languages
        // folder, not the folder itself, and it is replaced for each test because the temp folder
        // is new.
        QSettings machine(QSettings::NativeFormat, QSettings::SystemScope, "ORNEX Technologies", "");
        machine.setValue("Software/ORNEX Technologies/Language Setup/Path", QString::fromStdString(master));
        machine.sync();
        dir = testenv::MakeTempDir("layouts");
    }

    // A layout file in the temp folder.
    QString Layout(const std::string& name, const std::string& body) {
        const std::string path = dir + "/" + name;
        // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in
        // a function that returns a QString. After a failed write the path is still returned, and
        // the test goes on with it.
        EXPECT_TRUE(testenv::WriteFile(path, body));
        return QString::fromStdString(path);
    }

    // The current test's folder, filled in as the last step of SetUp. Tests also use it directly,
    // to name a file that does not exist or to pass a folder where a file is expected.
    std::string dir;
};

TEST_F(MenuModelTest, ShippedLayoutsReadAsTheirTables) {
    struct Case {
        const char* file;
        std::vector<Row> rows;
    } cases[] = {{":/DefaultLayout.xml", kDefaultRows}, {":/CustomLayout.xml", CustomRows()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // No translation is added to this model, so the labels must come out as written in the
        // layout, whatever language an earlier test left in the settings.
        CMenuModel model(c.file);
        ASSERT_TRUE(model.build());
        EXPECT_EQ(model.getIconStyle(), 0);
        EXPECT_EQ(model.getSidebarStyle(), 0);
        ExpectItems(model.getMenuItems(), c.rows);
    }
}

// Checks all 17 labels of the custom layout in both languages. Separators and the submenu keep
// empty labels, and product names such as Jotpad read the same in each.
TEST_F(MenuModelTest, TranslatedLabelsFollowTheUsersLanguage) {
    struct Case {
        const char* id;
        std::vector<const char*> labels;  // the custom layout's labels, in order
    } cases[] = {
        {"040C",
         {"Jotpad", "Typerack", "Afficher Glide Kit", "Masquer Glide Kit", "", "", "Rideau d'écran", "Halobeam",
          "Zoomlens", "Screen Grabber Toolbar", "", "Paramètres ORNEX", "Aligner", "", "Aide", "", "Quitter"}},
        {"0407",
         {"Jotpad", "Typerack", "Glide Kit anzeigen", "Glide Kit ausblenden", "", "", "Bildschirmvorhang", "Halobeam",
          "Zoomlens", "Screen Grabber Toolbar", "", "ORNEX-Einstellungen", "Aligner", "", "Hilfe", "", "Beenden"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The language is set before the model exists, and each case builds a new model, so
        // nothing read for French can carry over to German.
        SetUserLanguageId(c.id);
        CMenuModel model(":/CustomLayout.xml");
        model.addTranslation(":/CustomLayoutTranslation.xml", true);
        ASSERT_TRUE(model.build());
        const QList<CMenuItem> items = model.getMenuItems();
        ASSERT_EQ(items.size(), static_cast<int>(c.labels.size()));
        for (int i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].m_qsName, QString::fromUtf8(c.labels[i])) << i;
    }
}

// Six items cover when a label is replaced. The translate attribute must be exactly "true": a
// missing one or "yes" leaves Help as it is. For a string listed twice the first entry decides, so
// Twice stays untranslated although its second entry has French. A string without a French text,
// or without an entry, keeps its own label.
TEST_F(MenuModelTest, TranslationRules) {
    SetUserLanguageId("040C");
    const QString translations = Layout("tr.xml",
                                        "<translations>"
                                        "<string str=\"Twice\"><tr lang=\"de\">Zweimal</tr></string>"
                                        "<string str=\"Twice\"><tr lang=\"fr\">Deux fois</tr></string>"
                                        "<string str=\"Help\"><tr lang=\"fr\">Aide</tr></string>"
                                        "<string str=\"NoFrench\"><tr lang=\"de\">Nein</tr></string>"
                                        "</translations>");
    const QString layout = Layout("l.xml",
                                  "<layout><menu>"
                                  "<item><action>custom</action><string translate=\"true\">Help</string></item>"
                                  "<item><action>custom</action><string>Help</string></item>"
                                  "<item><action>custom</action><string translate=\"yes\">Help</string></item>"
                                  "<item><action>custom</action><string translate=\"true\">Twice</string></item>"
                                  "<item><action>custom</action><string translate=\"true\">NoFrench</string></item>"
                                  "<item><action>custom</action><string translate=\"true\">Unknown</string></item>"
                                  "</menu></layout>");
    const char* expected[] = {"Aide", "Help", "Help", "Twice", "NoFrench", "Unknown"};
    CMenuModel model(layout);
    model.addTranslation(translations, true);
    ASSERT_TRUE(model.build());
    const QList<CMenuItem> items = model.getMenuItems();
    ASSERT_EQ(items.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(items[i].m_qsName, expected[i]) << i;

    // A translation file that cannot be read or parsed switches translation
    // off; the layout still builds. So does translate=false.
    for (const QString& broken : {Layout("bad.xml", "<translations><string"), QString(dir.c_str()) + "/missing.xml"}) {
        CMenuModel untranslated(layout);
        // The flag is true here, so the unusable file alone must account for the untranslated
        // label.
        untranslated.addTranslation(broken, true);
        ASSERT_TRUE(untranslated.build());
        ASSERT_FALSE(untranslated.getMenuItems().isEmpty());
        EXPECT_EQ(untranslated.getMenuItems()[0].m_qsName, "Help");
    }
    CMenuModel off(layout);
    off.addTranslation(translations, false);
    ASSERT_TRUE(off.build());
    ASSERT_FALSE(off.getMenuItems().isEmpty());
    EXPECT_EQ(off.getMenuItems()[0].m_qsName, "Help");
}

// Style names match exactly, with no trimming and no change of case. An unknown icon style falls
// back to 0, while an unknown sidebar style gives 4, as the row with "Drivers" shows; an absent
// element gives 0 for both. The last row shows that the first iconStyle in document order counts,
// even nested in another element: jotpad inside x gives 1, and the later drivers is ignored.
TEST_F(MenuModelTest, StylesTable) {
    struct Case {
        const char* body;
        int icon, sidebar;
    } cases[] = {
        {"<iconStyle>drivers</iconStyle><sidebarStyle>drivers</sidebarStyle>", 0, 0},
        {"<iconStyle>jotpad</iconStyle><sidebarStyle>jotpad</sidebarStyle>", 1, 1},
        {"<iconStyle>business_server</iconStyle><sidebarStyle>business_server</sidebarStyle>", 2, 2},
        {"<iconStyle>business_client</iconStyle><sidebarStyle>business_client</sidebarStyle>", 3, 3},
        {"<iconStyle>Drivers</iconStyle><sidebarStyle>Drivers</sidebarStyle>", 0, 4},
        {"<iconStyle> jotpad</iconStyle><sidebarStyle>other</sidebarStyle>", 0, 4},
        {"", 0, 0},
        {"<x><iconStyle>jotpad</iconStyle></x><iconStyle>drivers</iconStyle><sidebarStyle>business_client</sidebarStyle>",
         1, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The counter gives each case its own file, s0.xml to s7.xml.
        CMenuModel model(Layout("s" + std::to_string(n++) + ".xml", std::string("<layout>") + c.body + "</layout>"));
        ASSERT_TRUE(model.build());
        EXPECT_EQ(model.getIconStyle(), c.icon);
        EXPECT_EQ(model.getSidebarStyle(), c.sidebar);
        EXPECT_TRUE(model.getMenuItems().isEmpty());  // no menu: no items
    }
}

// One layout exercises many rules at once. The first menu element in document order is the body,
// even inside another element, and the later menu adds nothing. Its contents flatten into eight
// items in document order: Tool, the separator, two nested submenus, Deep, Sub, the empty submenu
// and NoAction. The loose string and the comment produce no item.
TEST_F(MenuModelTest, ReaderRules) {
    const QString layout = Layout(
        "rules.xml",
        "<root><other><menu>"
        "<item><action>launcher</action><string>Tool</string><LINUXcommand>first</LINUXcommand>"
        "<LINUXcommand>second</LINUXcommand><command>ignored</command><action>bogus</action>"
        "<installPathKey>K\\\\V</installPathKey><arguments><argument>a b</argument><x>skip</x>"
        "<argument>\"q\"</argument></arguments>"
        "<messagePost><arguments><argument>Class</argument><argument>0</argument><argument>1234</argument>"
        "</arguments></messagePost>"
        "<CustomExitCommand>ex</CustomExitCommand><CustomExitMacCommand>mac</CustomExitMacCommand></item>"
        "<string>loose</string><!-- comment -->"
        "<separator attr=\"x\"><string>inside</string></separator>"
        "<menu><menu><item><action>custom</action><string>Deep</string></item></menu>"
        "<item><action>custom</action><string>Sub</string>"
        "<messagePost><!-- not an element --><arguments><argument>C</argument></arguments></messagePost></item></menu>"
        "<menu/>"
        "<item><string>NoAction</string></item>"
        "</menu></other><menu><item><action>custom</action><string>Later menu</string></item></menu></root>");
    CMenuModel model(layout);
    ASSERT_TRUE(model.build());
    const QList<CMenuItem> items = model.getMenuItems();
    ASSERT_EQ(items.size(), 8);
    const CMenuItem& tool = items[0];
    // The second action, "bogus", is not a known type and leaves the launcher type from the first
    // one in place.
    EXPECT_EQ(tool.m_eType, CMenuItem::TYPE_LAUNCHER);
    EXPECT_EQ(tool.m_qsName, "Tool");
    // Of two LINUXcommand elements the later one wins, and the plain command element after them
    // has no effect.
    EXPECT_EQ(tool.m_qsCommand, "second");
    EXPECT_EQ(tool.m_qsInstallPathKey, "K\\\\V");
    // Each argument element stays one argument, text unchanged: "a b" is not split at the space
    // and the quotes around q are kept. The x element between them is skipped.
    EXPECT_EQ(tool.m_lstArguments, (QList<QString>{"a b", "\"q\""}));
    // The message has an arguments list of its own, which must not mix with the item's two
    // arguments above.
    EXPECT_EQ(tool.m_lstMessagePost, (QList<QString>{"Class", "0", "1234"}));
    EXPECT_EQ(tool.m_qsExitCommand, "ex");
    EXPECT_EQ(tool.m_qsExitMacCommand, "mac");
    EXPECT_FALSE(tool.m_bInSubMenu);

    EXPECT_EQ(items[1].m_eType, CMenuItem::TYPE_SEPARATOR);
    // The string inside the separator must not become its label.
    EXPECT_TRUE(items[1].m_qsName.isEmpty());
    // A submenu takes the first string anywhere inside it; nested levels add
    // further submenu items and everything below is "in a submenu".
    EXPECT_EQ(items[2].m_eType, CMenuItem::TYPE_SUBMENU);
    // The outer submenu also holds an item called Sub, but Deep, two levels further down, comes
    // earlier in the document and so names both submenus.
    EXPECT_EQ(items[2].m_qsName, "Deep");
    EXPECT_EQ(items[3].m_eType, CMenuItem::TYPE_SUBMENU);
    EXPECT_EQ(items[3].m_qsName, "Deep");
    EXPECT_EQ(items[4].m_qsName, "Deep");
    EXPECT_EQ(items[4].m_eType, CMenuItem::TYPE_CUSTOM);
    EXPECT_TRUE(items[4].m_bInSubMenu);
    EXPECT_EQ(items[5].m_qsName, "Sub");
    EXPECT_TRUE(items[5].m_bInSubMenu);
    EXPECT_TRUE(items[5].m_lstMessagePost.isEmpty());  // first child is a comment
    // An empty menu element: one submenu item with an empty label.
    EXPECT_EQ(items[6].m_eType, CMenuItem::TYPE_SUBMENU);
    EXPECT_TRUE(items[6].m_qsName.isEmpty());
    EXPECT_FALSE(items[6].m_bInSubMenu);
    // No action: a defined "none" type, never a separator or a command.
    EXPECT_EQ(items[7].m_eType, CMenuItem::TYPE_NONE);
    EXPECT_EQ(items[7].m_qsName, "NoAction");
}

// Covers text that ends with elements still open, a path with no file and a path that is a folder.
// Each must make build return false and leave no items behind, not even those read before the
// error.
TEST_F(MenuModelTest, UnreadableOrMalformedLayoutFails) {
    for (const QString& path : {Layout("broken.xml", "<layout><menu>"), QString::fromStdString(dir + "/missing.xml"),
                                QString::fromStdString(dir)}) {
        CMenuModel model(path);
        EXPECT_FALSE(model.build()) << path.toStdString();
        EXPECT_TRUE(model.getMenuItems().isEmpty());
    }
}

// Layout files come from the machine settings: the reader bounds what it
// parses. A text nested deeper than the bound used to be walked (and torn
// down) one stack frame per level, and ran out of stack.
TEST_F(MenuModelTest, BoundsRefuseDeepLargeAndTypedLayouts) {
    // Makes a well-formed layout around one labelled item. The label's depth is the number of
    // menus plus three: the layout, the item and the string itself add one level each.
    auto nested = [](int menus) {
        std::string body = "<layout>";
        for (int i = 0; i < menus; ++i) body += "<menu>";
        body += "<item><action>custom</action><string>Deep</string></item>";
        for (int i = 0; i < menus; ++i) body += "</menu>";
        return body + "</layout>";
    };
    // The layout, the menus, the item and its label: the label sits at the
    // depth bound, and everything is read (the outer menu is the body, each
    // nested one a submenu item).
    const int menus = CMenuModel::kMaxDepth - 3;
    CMenuModel atBound(Layout("at-bound.xml", nested(menus)));
    ASSERT_TRUE(atBound.build());
    // The outer menu yields no item, so there is one submenu item fewer than menus, and the Deep
    // item brings the total back to that number.
    EXPECT_EQ(atBound.getMenuItems().size(), menus);
    EXPECT_EQ(atBound.getMenuItems().last().m_qsName, "Deep");

    // As long as the size cap by itself, so any layout in front of it takes the file over the cap.
    // Spaces after the root element are valid XML, which leaves size as the reason to refuse the
    // file.
    const std::string padding(CMenuModel::kMaxFileBytes, ' ');
    const std::string fifo = dir + "/fifo.xml";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A reader that skipped the file-type check would hang the test rather than fail
    // it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
    } cases[] = {
        {"one level too deep", Layout("too-deep.xml", nested(menus + 1))},
        {"very deep", Layout("very-deep.xml", nested(200000))},
        {"above the size cap", Layout("large.xml", "<layout><menu><separator/></menu></layout>" + padding)},
        {"document type", Layout("doctype.xml", "<!DOCTYPE layout [<!ENTITY e \"x\">]><layout><menu><item>"
                                                "<action>custom</action><string>&e;</string></item></menu></layout>")},
        {"not a regular file", QString::fromStdString(fifo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMenuModel model(c.path);
        EXPECT_FALSE(model.build());
        EXPECT_TRUE(model.getMenuItems().isEmpty());
    }
    // A translation file outside the bounds switches translation off.
    SetUserLanguageId("040C");
    CMenuModel translated(Layout("l.xml", "<layout><menu><item><action>custom</action>"
                                          "<string translate=\"true\">Help</string></item></menu></layout>"));
    // A valid French entry for Help stands before the deep part. The label must still stay Help,
    // which shows that the file is refused as a whole and that entries ahead of the excess are not
    // used.
    translated.addTranslation(Layout("tr-deep.xml", "<translations><string str=\"Help\"><tr lang=\"fr\">Aide</tr>"
                                                    "</string>" + nested(200000) + "</translations>"),
                              true);
    ASSERT_TRUE(translated.build());
    ASSERT_FALSE(translated.getMenuItems().isEmpty());
    EXPECT_EQ(translated.getMenuItems()[0].m_qsName, "Help");
}

// The encoding a layout declares is the one it is read in.
TEST_F(MenuModelTest, DeclaredEncodingIsHonoured) {
    // Byte E8 is è in ISO-8859-1, but followed by a plain t it is not valid UTF-8, so ignoring the
    // declaration could not give the right label. A hex escape takes in every hex digit that
    // follows it; it ends here because t is not one, which matters if the word is changed.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><layout><menu><item>"
                               "<action>custom</action><string>Param\xE8tres</string></item></menu></layout>";
    // The other case declares nothing and starts with the UTF-8 byte order mark, which must not
    // upset the parser. Here è is the two bytes C3 A8.
    const std::string utf8 = "\xEF\xBB\xBF<layout><menu><item><action>custom</action><string>Param\xC3\xA8tres"
                             "</string></item></menu></layout>";
    for (const std::string& body : {latin1, utf8}) {
        CMenuModel model(Layout("encoded.xml", body));
        ASSERT_TRUE(model.build());
        ASSERT_EQ(model.getMenuItems().size(), 1);
        EXPECT_EQ(model.getMenuItems()[0].m_qsName, QString::fromUtf8("Param\xC3\xA8tres"));
    }
}

}  // namespace

// A document type that declares nothing is read, in the layout and in the
// translation; one that declares something (entities, an external subset)
// stays refused.
TEST_F(MenuModelTest, OnlyADocumentTypeThatDeclaresNothingIsRead) {
    const std::string body = "<layout><menu><item><action>custom</action><string translate=\"true\">Help</string>"
                             "</item></menu></layout>";
    const std::string translation = "<translations><string str=\"Help\"><tr lang=\"fr\">Aide</tr></string>"
                                    "</translations>";
    // Each prolog is tried in front of a layout and, where the layout is the common body, in front
    // of a translation too. The brackets of an internal subset are enough for refusal, even with
    // nothing between them.
    struct Case {
        const char* what;
        std::string prolog;
        std::string layout;  // the layout's body after the prolog
        bool read;
    } cases[] = {
        {"plain", "<!DOCTYPE layout>", body, true},
        {"after the declaration and a comment", "<?xml version=\"1.0\"?>\n<!-- menu -->\n<!DOCTYPE layout >\n", body,
         true},
        {"internal subset with an entity", "<!DOCTYPE layout [<!ENTITY e \"Help\">]>",
         "<layout><menu><item><action>custom</action><string>&e;</string></item></menu></layout>", false},
        {"empty internal subset", "<!DOCTYPE layout []>", body, false},
        {"external subset", "<!DOCTYPE layout SYSTEM \"layout.dtd\">", body, false},
        // As without a document type: the reference stands for nothing.
        {"plain, with a reference to an entity nothing defines", "<!DOCTYPE layout>",
         "<layout><menu><item><action>custom</action><string>&e;</string></item></menu></layout>", true},
        {"two document types", "<!DOCTYPE layout><!DOCTYPE layout>", body, false},
    };
    SetUserLanguageId("040C");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMenuModel layout(Layout("doctype.xml", c.prolog + c.layout));
        // A refused layout must give no items, and a read one gives exactly one. The undefined
        // entity reference still yields its item; the label is not compared here.
        EXPECT_EQ(layout.build(), c.read);
        EXPECT_EQ(layout.getMenuItems().size(), c.read ? 1 : 0);
        // The same prolog on the translation file: read, it gives the French
        // label; refused, translation is off and the label stays.
        if (c.layout != body) continue;
        // This layout has no prolog, so it builds in each case and its label depends on the
        // translation file alone.
        CMenuModel translated(Layout("plain.xml", body));
        // The prolog names layout while the root element is translations, so a plain document type
        // must be accepted even when its name differs from the root.
        translated.addTranslation(Layout("translation.xml", c.prolog + translation), true);
        ASSERT_TRUE(translated.build());
        ASSERT_EQ(translated.getMenuItems().size(), 1);
        EXPECT_EQ(translated.getMenuItems()[0].m_qsName, c.read ? "Aide" : "Help");
    }
}
