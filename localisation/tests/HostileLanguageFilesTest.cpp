// Language lists and string tables against hostile files: a FIFO, a link to
// /dev/zero, a file above the size cap, texts nested 40 000 and 200 000 deep
// and nested entities. Each is read like a missing file (a watchdog ends the
// run should a reader block), in the working folder and as the master file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <future>
#include <thread>

#include <QDomDocument>
#include <QString>

#include <string>
#include <vector>

#include "LanguagesXmlParse.h"
#include "LinuxLanguageTools.h"
#include "LocalisationTestSupport.h"
#include "OXLocale.h"
#include "ResourceManagerLinux.h"

using namespace l10ntest;

namespace {

std::string Repeat(const std::string& piece, size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// The hostile files hold a row the standard master does not have (0407 is
// "de_AT" here, "de" there), so a reader that took one would be seen.
const char kHostileRow[] = "<LanguagePacks><Language ID=\"0407\" Code=\"de_AT\"/>";

enum class Kind { Fifo, LinkToDevZero, Content };
void PrintTo(Kind kind, std::ostream* os) {
    *os << (kind == Kind::Fifo ? "Fifo" : kind == Kind::LinkToDevZero ? "LinkToDevZero" : "Content");
}

struct HostileXml {
    const char* name;
    Kind kind;
    std::string (*content)();
    bool forTinyXml;  // hostile to the TinyXML readers too (they expand no entities)
};

const HostileXml kHostile[] = {
    {"Fifo", Kind::Fifo, nullptr, true},
    {"LinkToDevZero", Kind::LinkToDevZero, nullptr, true},
    {"TwoMiB", Kind::Content,
     [] { return kHostileRow + ("<!--" + std::string(2 * 1024 * 1024, 'x') + "-->") + "</LanguagePacks>"; }, true},
    {"Deep40000", Kind::Content, [] { return kHostileRow + Repeat("<a>", 40000); }, true},
    {"Deep200000", Kind::Content, [] { return kHostileRow + Repeat("<a>", 200000); }, true},
    {"NestedEntities", Kind::Content,
     [] {
         std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE LanguagePacks [\n<!ENTITY e0 \"de_AT\">\n";
         for (int i = 1; i <= 12; ++i) {
             text += "<!ENTITY e" + std::to_string(i) + " \"";
             for (int k = 0; k < 10; ++k) text += "&e" + std::to_string(i - 1) + ";";
             text += "\">\n";
         }
         return text + "]>\n<LanguagePacks><Language ID=\"0407\" Code=\"&e12;\"/></LanguagePacks>";
     },
     false},
};

void PrintTo(const HostileXml& h, std::ostream* os) { *os << h.name; }

void MakeHostile(const std::string& path, const HostileXml& h) {
    unlink(path.c_str());
    switch (h.kind) {
        case Kind::Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::LinkToDevZero:
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
            break;
        case Kind::Content:
            ASSERT_TRUE(testenv::WriteFile(path, h.content()));
            break;
    }
}

class HostileLanguages : public LocalisationTest, public ::testing::WithParamInterface<HostileXml> {
protected:
    void SetUp() override {
        LocalisationTest::SetUp();
        m_master = MakeLanguagesFolder("master", StandardLanguagesXml());
        SetMasterFolder(m_master);
    }
    std::string m_master;
};

TEST_P(HostileLanguages, MasterFileReadsLikeAMissingOne) {
    MakeHostile(m_master + "/Languages/languages.xml", GetParam());
    testenv::Watchdog watchdog(std::string("master ") + GetParam().name);
    EXPECT_EQ("0407", Narrow(CLanguageTools::GetLocaleName(0x407)));
    EXPECT_EQ("0407", oxlocale_detail::GetAttributeFromLanguagesXML(0x407, "Code").toStdString());
    LANG_INFO_ARRAY list;
    CLanguageTools::GetORNEXLanguageList(CAtlString(QString::fromStdString(m_master)), &list);
    EXPECT_EQ(0u, list.GetCount());
}

TEST_P(HostileLanguages, WorkingFolderFileReadsLikeAMissingOne) {
    MakeHostile(m_workDir + "/languages.xml", GetParam());
    testenv::Watchdog watchdog(std::string("working folder ") + GetParam().name);
    // The master answers.
    EXPECT_EQ("de", Narrow(CLanguageTools::GetLocaleName(0x407)));
    EXPECT_EQ("de", oxlocale_detail::GetAttributeFromLanguagesXML(0x407, "Code").toStdString());
}

// The LanguagePacks reader, the only one that would expand entities.
class HostileSupportedList : public HostileLanguages {};

TEST_P(HostileSupportedList, ReadsLikeAMissingFile) {
    const std::string path = m_master + "/Languages/languages.xml";
    MakeHostile(path, GetParam());
    testenv::Watchdog watchdog(std::string("supported list ") + GetParam().name);
    // A refused file shows no parser box (it would block here).
    CQStringFallback fallback('_', "en_US");
    EXPECT_FALSE(fallback.SetSupportedStringList(QString::fromStdString(path)));
    EXPECT_TRUE(fallback.m_supported.isEmpty());
    QString code;
    oxlocale_detail::MapSystemLocaleName("de_AT", code);
    EXPECT_EQ("en_US", code.toStdString());
}

std::vector<HostileXml> ForTinyXml() {
    std::vector<HostileXml> cases;
    for (const HostileXml& h : kHostile)
        if (h.forTinyXml) cases.push_back(h);
    return cases;
}

std::string HostileName(const ::testing::TestParamInfo<HostileXml>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, HostileLanguages, ::testing::ValuesIn(ForTinyXml()), HostileName);
INSTANTIATE_TEST_SUITE_P(Table, HostileSupportedList, ::testing::ValuesIn(kHostile), HostileName);

// The bounds themselves: a text just within them is read, one level or one
// byte more is not.
TEST(LanguagesXmlBounds, DepthAndSizeLimits) {
    const int depth = localisation::kMaxLanguagesXmlDepth;
    const std::string row = "<Language ID=\"0407\" Code=\"de\"/>";
    // The root counts as a level.
    const std::string within = "<L>" + Repeat("<a>", depth - 2) + row + Repeat("</a>", depth - 2) + "</L>";
    const std::string deeper = "<L>" + Repeat("<a>", depth - 1) + row + Repeat("</a>", depth - 1) + "</L>";
    TiXmlDocument doc;
    EXPECT_TRUE(localisation::ParseLanguagesXml(within, &doc, TIXML_ENCODING_UTF8));
    EXPECT_FALSE(localisation::ParseLanguagesXml(deeper, &doc, TIXML_ENCODING_UTF8));

    const std::string head = "<L>" + row + "<!--";
    const std::string tail = "--></L>";
    const std::string atCap = head + std::string(localisation::kMaxLanguagesXmlBytes - head.size() - tail.size(), 'x') + tail;
    EXPECT_TRUE(localisation::ParseLanguagesXml(atCap, &doc, TIXML_ENCODING_UTF8));
    EXPECT_FALSE(localisation::ParseLanguagesXml(atCap + " ", &doc, TIXML_ENCODING_UTF8));

    const std::string dir = testenv::MakeTempDir("bounds");
    for (const auto& file : {std::make_pair(within, true), std::make_pair(deeper, false),
                             std::make_pair(atCap, true), std::make_pair(atCap + " ", false)}) {
        const std::string path = dir + "/languages.xml";
        ASSERT_TRUE(testenv::WriteFile(path, file.first));
        EXPECT_EQ(file.second, localisation::LoadLanguagesXml(path.c_str(), &doc, TIXML_ENCODING_UTF8));
        QDomDocument dom;
        EXPECT_EQ(file.second ? localisation::DomLoad::Loaded : localisation::DomLoad::Refused,
                  localisation::LoadLanguagesDom(QString::fromStdString(path), &dom));
    }
}

struct ShapeCase {
    const char* name;
    const char* text;
    int maxDepth;
    localisation::XmlShape tinyXml;  // refuseDocumentType false
    localisation::XmlShape dom;      // refuseDocumentType true
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class XmlShapeScan : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(XmlShapeScan, CountsOnlyRealTags) {
    EXPECT_EQ(GetParam().tinyXml, localisation::ScanXmlShape(GetParam().text, GetParam().maxDepth, false));
    EXPECT_EQ(GetParam().dom, localisation::ScanXmlShape(GetParam().text, GetParam().maxDepth, true));
}

using localisation::XmlShape;
INSTANTIATE_TEST_SUITE_P(
    Table, XmlShapeScan,
    ::testing::Values(
        ShapeCase{"SiblingsStayFlat", "<r><a/><a></a><a x='/'/></r>", 2, XmlShape::Acceptable, XmlShape::Acceptable},
        ShapeCase{"ThreeLevels", "<r><a><b/></a></r>", 2, XmlShape::TooDeep, XmlShape::TooDeep},
        ShapeCase{"CommentsCdataAndInstructionsDoNotCount", "<r><!-- <a><a> --><![CDATA[<a><a>]]><?p <a>?></r>", 1,
                  XmlShape::Acceptable, XmlShape::Acceptable},
        ShapeCase{"QuotedGreaterThanDoesNotEndTheTag", "<r a='>/'><b/></r>", 2, XmlShape::Acceptable,
                  XmlShape::Acceptable},
        ShapeCase{"SlashInTextClosesNothing", "<r>/><a>/><a>/></a></a></r>", 2, XmlShape::TooDeep, XmlShape::TooDeep},
        ShapeCase{"DocumentType", "<!DOCTYPE r><r/>", 1, XmlShape::Acceptable, XmlShape::HasDocumentType},
        ShapeCase{"UnclosedRunsCount", "<a><a><a>", 2, XmlShape::TooDeep, XmlShape::TooDeep}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A lead byte that announces more bytes than follow may not hide the markup
// after it from the depth check: TinyXML gets U+FFFD in its place.
TEST(LanguagesXmlBounds, CutSequencesCannotHideEndTags) {
    std::string text = "<L>";
    for (int i = 0; i < 40000; ++i) text += "<a>\xE2</>";
    TiXmlDocument doc;
    testenv::Watchdog watchdog("cut sequences");
    EXPECT_FALSE(localisation::ParseLanguagesXml(text, &doc, TIXML_ENCODING_UTF8));
    // Well-formed text around a replaced byte still reads.
    const std::string ok = "<L><Language ID=\"0407\" Code=\"de\" Name=\"\xE9t\xC3\xA9\"/></L>";
    TiXmlDocument okDoc;
    ASSERT_TRUE(localisation::ParseLanguagesXml(ok, &okDoc, TIXML_ENCODING_UTF8));
    EXPECT_STREQ("\xEF\xBF\xBDt\xC3\xA9", okDoc.RootElement()->FirstChildElement()->Attribute("Name"));
}

// ---- string tables

class HostileStringTable : public LocalisationTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(HostileStringTable, LoadsNothingAndReturns) {
    const std::string root = MakeLanguagesFolder("tables", StandardLanguagesXml());
    SetMasterFolder(root);
    const std::string folder = root + "/Languages/de";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const HostileXml hostile{"table", GetParam(), nullptr, true};
    MakeHostile(folder + "/Hostile.strings", hostile);
    testenv::Watchdog watchdog("string table");
    EXPECT_FALSE(CResourceManagerFactory::Initialize(
        0x407, COrnexDirectoryPath(CAtlString(QString::fromStdString(root + "/Languages"))), CAtlString(L"Hostile")));
}

// ---- settings files

// A FIFO in place of the user's language setup file reads as no file: the
// desktop's language is taken, at once. Should the lookup block, the test
// ends the wait itself by opening and closing the FIFO's writing end.
TEST_F(LocalisationTest, AFifoAsTheLanguageSetupFileReadsAsAbsent) {
    const std::string path =
        qgetenv("SUITE_TEST_USER_SETTINGS").toStdString() + "/ORNEX Technologies/Language Setup.conf";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath()));
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    QString desktop;
    GetSystemLocale(desktop);
    std::promise<QString> result;
    std::future<QString> done = result.get_future();
    std::thread lookup([&result] {
        QString code;
        GetLangCodeInLanguageSetup("ORNEX Board", code);
        result.set_value(code);
    });
    const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
    }
    lookup.join();
    unlink(path.c_str());
    EXPECT_TRUE(finished) << "the lookup waited on the FIFO";
    EXPECT_EQ(done.get(), desktop);
}

// A table larger than the bound loads as no file, though its pair is valid.
TEST_F(LocalisationTest, StringTableAboveTheBoundLoadsNothing) {
    const std::string root = MakeLanguagesFolder("bigtable", StandardLanguagesXml());
    SetMasterFolder(root);
    const std::string folder = root + "/Languages/de";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string table = "\xFF\xFE";
    for (char c : std::string("\"Open\"=\"Offen\";")) table += std::string{c, 0};
    while (table.size() <= CResourceManagerLinux::kMaxStringTableSize) table += std::string(4096, ' ');
    ASSERT_TRUE(testenv::WriteFile(folder + "/Big.strings", table));
    EXPECT_FALSE(CResourceManagerFactory::Initialize(
        0x407, COrnexDirectoryPath(CAtlString(QString::fromStdString(root + "/Languages"))), CAtlString(L"Big")));
    EXPECT_EQ(QString(CResourceManagerFactory::GetResourceManager()->GetTranslatedString("Open", nullptr)),
              QString("Open"));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileStringTable, ::testing::Values(Kind::Fifo, Kind::LinkToDevZero),
                         ::testing::PrintToStringParamName());

}  // namespace
