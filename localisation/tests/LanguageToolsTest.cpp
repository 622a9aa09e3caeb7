// Language list lookups, lists, the desktop-locale fallback and the system
// language id.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include "LanguageCodeShape.h"
#include "LinuxLanguageTools.h"
#include "LocalisationTestSupport.h"
#include "OXLocale.h"

using namespace l10ntest;

namespace {

// Checks how language codes, ids and names are found in languages.xml, both through CLanguageTools
// and through the oxlocale_detail functions, which answer differently in several cases. The
// fixture makes a standard list the master file; tests then replace it, put a file in the working
// directory or write user settings before they call a lookup. Derived fixtures reuse this for
// language lists, texts cut inside a UTF-8 sequence and the system language id. That id comes from
// the user setting first, then KDE's language, then the desktop locale, and is 4105 when none of
// them gives one.
class LanguageTools : public LocalisationTest {
protected:
    void SetUp() override {
        LocalisationTest::SetUp();
        m_master = MakeLanguagesFolder("master", StandardLanguagesXml());
        SetMasterFolder(m_master);
    }
    // The folder that contains "Languages", not the path of the list itself; tests append
    // "/Languages/..." to it.
    std::string m_master;
};

// ---- code to id and id to code

struct IdToCodeCase {
    unsigned id;
    const char* wanted;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const IdToCodeCase& c, std::ostream* os) { *os << c.id << " " << c.wanted; }

class IdLookup : public LanguageTools, public ::testing::WithParamInterface<IdToCodeCase> {};

// A missing row and a missing attribute give different results. Id 3082 is 0xC0A and has no row,
// so the answer is its hex text "0C0A"; 0x407 has a row but no RightToLeft, so the answer is
// empty.
TEST_P(IdLookup, GivesAttributeOfTheRow) {
    const IdToCodeCase& c = GetParam();
    EXPECT_EQ(c.expected, Narrow(CLanguageTools::GetAttributeFromLanguagesXML(c.id, c.wanted)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdLookup,
    ::testing::Values(IdToCodeCase{0x407, "Code", "de"}, IdToCodeCase{0x416, "Code", "pt_BR"},
                      IdToCodeCase{0xC04, "Code", "zh-Hant"},  // the file's "0c04" matches ignoring case
                      IdToCodeCase{3082, "Code", "0C0A"},      // no row: the id's own text
                      IdToCodeCase{0x407, "NativeName", "Deutsch"},
                      IdToCodeCase{0x416, "NativeName", "Portugu\xC3\xAAs (Brasil)"},
                      IdToCodeCase{0x401, "RightToLeft", "1"}, IdToCodeCase{0x407, "RightToLeft", ""}),
    [](const ::testing::TestParamInfo<IdToCodeCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(LanguageTools, NamedOperationsUseTheirAttributes) {
    EXPECT_EQ("de", Narrow(CLanguageTools::GetLocaleName(0x407)));
    EXPECT_EQ("0C0A", Narrow(CLanguageTools::GetLocaleName(3082)));
    EXPECT_EQ("Deutsch", Narrow(CLanguageTools::GetLangDescription(0x407)));
    // The id text is matched by value, not by spelling: "407" finds the row whose ID is "0407".
    EXPECT_EQ("de", Narrow(CLanguageTools::GetLangCode(L"407")));
    EXPECT_EQ("zh-Hant", Narrow(CLanguageTools::GetLangCode(L"c04")));
    // In this overload the second argument names the attribute to search and the third the one to
    // return. "DE" finds Code "de" because case is ignored; "fr" has no row, so the key itself
    // comes back.
    EXPECT_EQ("0407", Narrow(CLanguageTools::GetAttributeFromLanguagesXML(L"DE", "Code", "ID")));
    EXPECT_EQ("fr", Narrow(CLanguageTools::GetAttributeFromLanguagesXML(L"fr", "Code", "ID")));
    EXPECT_EQ(0x407u, oxlocale_detail::GetLangId(L"de"));
    EXPECT_EQ(0u, oxlocale_detail::GetLangId(L"fr"));  // no row: "" for the file-local lookup
    EXPECT_EQ("", oxlocale_detail::GetAttributeFromLanguagesXML(3082, "Code").toStdString());
    EXPECT_EQ("pt_BR", oxlocale_detail::GetAttributeFromLanguagesXML(0x416, "Code").toStdString());
}

// The CLanguageTools parser accepts the whole text or nothing, so "0407x" gives 0. The
// oxlocale_detail parser keeps the digits before the first other character: "0407x" gives 0x407
// and "en_US" gives 0xE, from the "e" alone. A code made only of hex letters is a number to it, so
// "de" becomes 0xDE.
TEST(LanguageHex, ParsersDifferAtTheFirstOtherCharacter) {
    EXPECT_EQ(0x409u, CLanguageTools::AsciiHexToLangID(L"0409"));
    EXPECT_EQ(0xABCu, CLanguageTools::AsciiHexToLangID(L"aBc"));
    EXPECT_EQ(0u, CLanguageTools::AsciiHexToLangID(L"en_US"));
    EXPECT_EQ(0u, CLanguageTools::AsciiHexToLangID(L"0407x"));
    EXPECT_EQ(0u, CLanguageTools::AsciiHexToLangID(L""));
    EXPECT_EQ(0x407u, CLanguageTools::GetLangId(L"0407"));
    EXPECT_EQ(0xEu, oxlocale_detail::AsciiHexToLangID("en_US"));
    EXPECT_EQ(0x407u, oxlocale_detail::AsciiHexToLangID("0407x"));
    EXPECT_EQ(0xDEu, oxlocale_detail::AsciiHexToLangID("de"));
    EXPECT_EQ(0u, oxlocale_detail::AsciiHexToLangID(""));
}

// "040C" and "040c" are the same id because case is ignored, so both rows match 0x40C. The order
// of the rows decides the result: CLanguageTools keeps the last match, fr_CA, and the file-local
// lookup the first, fr.
TEST_F(LanguageTools, DuplicateIdsLastRowForToolsFirstRowForLocalLookup) {
    const std::string folder = MakeLanguagesFolder(
        "dup", "<LanguagePacks><L ID=\"040C\" Code=\"fr\"/><L ID=\"040c\" Code=\"fr_CA\"/></LanguagePacks>");
    SetMasterFolder(folder);
    EXPECT_EQ("fr_CA", Narrow(CLanguageTools::GetLocaleName(0x40C)));
    EXPECT_EQ("fr", oxlocale_detail::GetAttributeFromLanguagesXML(0x40C, "Code").toStdString());
}

TEST_F(LanguageTools, WorkingDirectoryFileComesFirst) {
    WriteWorkingDirLanguages("<LanguagePacks><L ID=\"0407\" Code=\"de_AT\" NativeName=\"Wien\"/></LanguagePacks>");
    EXPECT_EQ("de_AT", Narrow(CLanguageTools::GetLocaleName(0x407)));
    EXPECT_EQ("de_AT", oxlocale_detail::GetAttributeFromLanguagesXML(0x407, "Code").toStdString());
    // Only that file is read: the master's rows are not seen.
    EXPECT_EQ("0416", Narrow(CLanguageTools::GetLocaleName(0x416)));
}

// The text ends inside an attribute, so the file cannot be loaded, and only then is the master
// read. A working-directory file that loads but lacks the row does not lead to the master.
TEST_F(LanguageTools, MalformedWorkingDirectoryFileFallsBackToMaster) {
    WriteWorkingDirLanguages("<LanguagePacks><L ID=\"0407\" Code=");
    EXPECT_EQ("de", Narrow(CLanguageTools::GetLocaleName(0x407)));
    EXPECT_EQ("de", oxlocale_detail::GetAttributeFromLanguagesXML(0x407, "Code").toStdString());
}

TEST_F(LanguageTools, NoLoadableFileGivesTheKey) {
    const std::string folder = MakeLanguagesFolder("bad", "<LanguagePacks><L ID=");
    SetMasterFolder(folder);
    EXPECT_EQ("0407", Narrow(CLanguageTools::GetLocaleName(0x407)));
    // With no loadable file the file-local lookup gives the key as well; it answers with an empty
    // string only when a file was loaded and has no matching row.
    EXPECT_EQ("0407", oxlocale_detail::GetAttributeFromLanguagesXML(0x407, "Code").toStdString());
    // This removes both values written by SetMasterFolder, so the finders now have no path at all,
    // where before they had one to a file that does not parse. The lookup ends in the same key
    // text either way.
    ClearAllSettings();
    EXPECT_EQ("", Narrow(CLanguageTools::GetMasterLanguagesXMLFile()));
    EXPECT_EQ("", oxlocale_detail::GetMasterLanguagesXMLFile().toStdString());
    EXPECT_EQ("0407", Narrow(CLanguageTools::GetLocaleName(0x407)));
}

// A row whose Code is not shaped like a language code counts as absent when a lookup returns or
// searches the code. 0x407 therefore gives "0407" from CLanguageTools and an empty string from the
// file-local lookup. The "&amp;" in the second row is decoded before the check, which then sees
// "pt_BR&x=1" and refuses it.
TEST_F(LanguageTools, WorkingDirectoryCodeWithoutTheShapeOfACodeIsNoMatch) {
    WriteWorkingDirLanguages(
        "<LanguagePacks>"
        "<L ID=\"0407\" Code=\"../../etc\" NativeName=\"Evil\"/>"
        "<L ID=\"0416\" Code=\"pt_BR&amp;x=1\"/>"
        "<L ID=\"0C04\" Code=\"zh-Hant\"/>"
        "</LanguagePacks>");
    EXPECT_EQ("0407", Narrow(CLanguageTools::GetLocaleName(0x407)));
    EXPECT_EQ("0416", Narrow(CLanguageTools::GetLocaleName(0x416)));
    EXPECT_EQ("", oxlocale_detail::GetAttributeFromLanguagesXML(0x407, "Code").toStdString());
    // Searching for exactly the text in the file finds nothing either, so the key is returned
    // instead of the ID "0407".
    EXPECT_EQ("../../etc", Narrow(CLanguageTools::GetAttributeFromLanguagesXML(L"../../etc", "Code", "ID")));
    EXPECT_EQ(0u, oxlocale_detail::GetLangId(L"../../etc"));
    // Lookups that involve no code still see the row.
    EXPECT_EQ("Evil", Narrow(CLanguageTools::GetLangDescription(0x407)));
    EXPECT_EQ("zh-Hant", Narrow(CLanguageTools::GetLocaleName(0xC04)));
}

// Accepted codes start with a letter and join their parts with single "_" or "-" signs; a later
// part may be digits, as in "es-419". A leading, trailing or doubled separator is refused, and so
// is "0407", which keeps the text of an id from passing as a code.
TEST(LanguageCodeShape, AcceptsOnlyCodes) {
    for (const char* good : {"de", "pt_BR", "zh-Hant", "es-419", "en_US", "sr_Latn_RS"})
        EXPECT_TRUE(localisation::IsLanguageCodeShaped(good)) << good;
    for (const char* bad : {"", "0407", "_de", "de_", "de__AT", "de/AT", "..", "de AT", "pt_BR&x=1", "d\xC3\xA9"})
        EXPECT_FALSE(localisation::IsLanguageCodeShaped(bad)) << bad;
}

// The override names the folder that holds languages.xml itself, so only the file name is
// appended, whereas the master setting gets "/Languages/languages.xml". The override outlives the
// call that sets it, so it has to be reset before the master path shows again.
TEST_F(LanguageTools, OverridePathReplacesMasterWithoutExistenceTest) {
    CLanguageTools::OverrideLanguagesXMLPath(L"/nowhere");
    EXPECT_EQ("/nowhere/languages.xml", Narrow(CLanguageTools::GetMasterLanguagesXMLFile()));
    CLanguageTools::ResetOverrideLanguagesXMLPath();
    EXPECT_EQ(m_master + "/Languages/languages.xml", Narrow(CLanguageTools::GetMasterLanguagesXMLFile()));
    EXPECT_EQ(m_master + "/Languages/languages.xml", oxlocale_detail::GetMasterLanguagesXMLFile().toStdString());
}

// Clearing the settings drops the master folder of the fixture, which leaves only the sources
// written here. Jotpad's folder comes before the drivers' folder.
TEST_F(LanguageTools, MasterFinderOrder) {
    ClearAllSettings();
    const std::string jotpad = MakeLanguagesFolder("jotpad", StandardLanguagesXml());
    const std::string drivers = MakeLanguagesFolder("drivers", StandardLanguagesXml());
    SetValue(MachineOrganisationSettings(),
             "Software/ORNEX Technologies/Jotpad Software/Install Information/JotpadExePath",
             QString::fromStdString(jotpad));
    SetDriversDirectory(drivers);
    EXPECT_EQ(jotpad + "/Languages/languages.xml", Narrow(CLanguageTools::GetMasterLanguagesXMLFile()));
    SetValue(MachineOrganisationSettings(),
             "Software/ORNEX Technologies/Jotpad Software/Install Information/JotpadExePath", "/nowhere");
    // Unlike the override path, a Jotpad folder without a list is passed over, and the search goes
    // on to the drivers' folder.
    EXPECT_EQ(drivers + "/Languages/languages.xml", Narrow(CLanguageTools::GetMasterLanguagesXMLFile()));

    // The file-local finder reads the "Language Setup" file's folders.
    SetValue(MachineLanguageSetup(), "ORNEX Board/LanguagesFolder", QString::fromStdString(drivers + "/Languages"));
    EXPECT_EQ(drivers + "/Languages/languages.xml", oxlocale_detail::GetMasterLanguagesXMLFile().toStdString());
    SetValue(MachineLanguageSetup(), "Jotpad/LanguagesFolder", QString::fromStdString(jotpad + "/Languages"));
    EXPECT_EQ(jotpad + "/Languages/languages.xml", oxlocale_detail::GetMasterLanguagesXMLFile().toStdString());
}

// ---- lists

class LanguageLists : public LanguageTools {
protected:
    // A language counts as installed when <code>.xml lies beside the list. The content "x" is not
    // XML, so the file's presence is what matters. The base SetUp must run first because it
    // creates m_master.
    void SetUp() override {
        LanguageTools::SetUp();
        for (const char* installed : {"de.xml", "pt_BR.xml", "en_US.xml"})
            ASSERT_TRUE(testenv::WriteFile(m_master + "/Languages/" + installed, "x"));
    }
};

// The standard list has eight rows, and seven are expected: the row with the ID "zz" gives no
// number and is left out. The element name plays no part, since the "Pack" row for Arabic is
// listed like the others.
TEST_F(LanguageLists, ListHasEveryRowWithAnIdInFileOrder) {
    LANG_INFO_ARRAY list;
    CLanguageTools::GetORNEXLanguageList(CAtlString(QString::fromStdString(m_master)), &list);
    struct Row {
        DWORD id;
        bool installed;
        const char* name;
        const char* code;
    } const expected[] = {
        {0x409, true, "English", "en_US"},  {0x407, true, "Deutsch", "de"},
        {0x1009, false, "English (Canada)", "en_CA"}, {0x416, true, "Portugu\xC3\xAAs (Brasil)", "pt_BR"},
        {0x401, false, "Arabic", "ar"},     {0xC04, false, "Chinese", "zh-Hant"},
        {0x414, false, "Norsk", "nb_NO"},
    };
    // This has to stop the test on a mismatch, because the loop below uses the list's count to
    // index the expected rows.
    ASSERT_EQ(sizeof expected / sizeof expected[0], list.GetCount());
    for (size_t i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(expected[i].id, list[i].dwLangID) << i;
        EXPECT_EQ(expected[i].installed, list[i].bInstalled) << i;
        EXPECT_EQ(expected[i].name, Narrow(list[i].csNativeName)) << i;
        EXPECT_EQ(expected[i].code, Narrow(list[i].csCode)) << i;
    }
    // Appends to what is there; a null array and a missing file add nothing.
    CLanguageTools::GetORNEXLanguageList(CAtlString(QString::fromStdString(m_master)), &list);
    EXPECT_EQ(14u, list.GetCount());
    CLanguageTools::GetORNEXLanguageList(CAtlString(QString::fromStdString(m_master)), nullptr);
    CLanguageTools::GetORNEXLanguageList(L"/nowhere", &list);
    EXPECT_EQ(14u, list.GetCount());
}

// The rows come from the folder passed in, but each native name is looked up by id, and that
// lookup reads the working-directory file first. Entry 1 (0x407) therefore gets "Hier", and entry
// 0 (0x409), which that file lacks, gets its hex text.
TEST_F(LanguageLists, NativeNamesComeFromTheLookupNotTheListedFile) {
    WriteWorkingDirLanguages("<LanguagePacks><L ID=\"0407\" Code=\"de\" NativeName=\"Hier\"/></LanguagePacks>");
    LANG_INFO_ARRAY list;
    CLanguageTools::GetORNEXLanguageList(CAtlString(QString::fromStdString(m_master)), &list);
    ASSERT_GE(list.GetCount(), 2u);
    EXPECT_EQ("Hier", Narrow(list[1].csNativeName));
    EXPECT_EQ("0409", Narrow(list[0].csNativeName));  // not in the working-directory file
}

// The list drops such a row altogether, whereas a lookup by id answers with the id's text.
TEST_F(LanguageLists, ListSkipsRowsWhoseCodeIsNoCode) {
    const std::string folder = MakeLanguagesFolder(
        "badcode", "<LanguagePacks><L ID=\"0407\" Code=\"../de\"/><L ID=\"0416\" Code=\"pt_BR\"/></LanguagePacks>");
    LANG_INFO_ARRAY list;
    CLanguageTools::GetORNEXLanguageList(CAtlString(QString::fromStdString(folder)), &list);
    ASSERT_EQ(1u, list.GetCount());
    EXPECT_EQ(0x416u, list[0].dwLangID);
}

// The array is emptied first, so the old entry with id 1 is gone. The result is the number of
// entries: one fixed entry plus the three rows installed by the fixture make 4.
TEST_F(LanguageLists, InstalledLanguagesStartWithEnglishUS) {
    LANG_INFO_ARRAY list;
    LANG_INFO old;
    old.dwLangID = 1;
    old.bInstalled = true;
    list.Add(old);
    EXPECT_EQ(4, CLanguageTools::GetInstalledLanguages(CAtlString(QString::fromStdString(m_master)), &list));
    ASSERT_EQ(4u, list.GetCount());
    EXPECT_EQ(4105u, list[0].dwLangID);
    EXPECT_TRUE(list[0].bInstalled);
    EXPECT_EQ("English(US)", Narrow(list[0].csNativeName));
    EXPECT_EQ("en_US", Narrow(list[0].csCode));
    EXPECT_EQ(0x409u, list[1].dwLangID);  // the file's own en_US row is listed again
    EXPECT_EQ(0x407u, list[2].dwLangID);
    EXPECT_EQ(0x416u, list[3].dwLangID);

    // Without a list only the fixed entry remains, and the four entries of the previous call are
    // discarded. A null array gives -1, which cannot be confused with a count.
    EXPECT_EQ(1, CLanguageTools::GetInstalledLanguages(L"/nowhere", &list));
    EXPECT_EQ(4105u, list[0].dwLangID);
    EXPECT_EQ(-1, CLanguageTools::GetInstalledLanguages(L"/nowhere", nullptr));
}

// ---- a text that stops inside a UTF-8 sequence

// The parser steps over a UTF-8 sequence by its lead byte alone: a sequence
// cut short by a NUL or by the end of the file must not make it read on
// past that end. Every reader sees the text up to its first NUL, so a row
// behind the NUL is never found.
struct CutSequenceCase {
    // Also serves as the name of the generated test, so it has to be unique and limited to
    // characters GoogleTest allows there.
    const char* name;
    // A std::string, because the text can hold a NUL, at which a plain character pointer would
    // end.
    std::string cut;  // ends the text; the row is complete only past a NUL
};

void PrintTo(const CutSequenceCase& c, std::ostream* os) { *os << c.name; }

class CutSequence : public LanguageTools, public ::testing::WithParamInterface<CutSequenceCase> {};

// In both texts the document is never closed before the cut, so loading fails. That is why the
// file-local lookup answers "0407" here: had the file loaded without the row, the answer would be
// empty.
TEST_P(CutSequence, ReadersStopAtTheEndOfTheText) {
    // Cut after the looked-up attributes, and inside the id of a listed row.
    const std::string master =
        MakeLanguagesFolder("cut", "<LanguagePacks><L ID=\"0407\" Code=\"de\" NativeName=\"Deutsch" + GetParam().cut);
    SetMasterFolder(master);
    EXPECT_EQ("0407", Narrow(CLanguageTools::GetLocaleName(0x407)));
    EXPECT_EQ("0407", oxlocale_detail::GetAttributeFromLanguagesXML(0x407, "Code").toStdString());
    // Code comes before ID in this text so that the cut falls inside the id value.
    const std::string listed = MakeLanguagesFolder(
        "cutlist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LanguagePacks><L Code=\"de\" ID=\"0407" + GetParam().cut);
    LANG_INFO_ARRAY list;
    CLanguageTools::GetORNEXLanguageList(CAtlString(QString::fromStdString(listed)), &list);
    EXPECT_EQ(0u, list.GetCount());
}

// The skipped characters stand where the lead byte promises continuation bytes. E2 announces three
// bytes, so a reader stepping by the lead alone would pass E2, the NUL and "x", land on the
// closing quote and find a complete row. C3 needs no filler, since the NUL is its second byte, and
// F0 needs two. The NUL is added as a separate string because inside a literal it would end the
// text.
std::string BeforeNul(const char* lead, const char* skipped) {
    return std::string(lead) + std::string(1, '\0') + skipped + "\"/></LanguagePacks>";
}

INSTANTIATE_TEST_SUITE_P(Table, CutSequence,
                         ::testing::Values(CutSequenceCase{"TwoByteLeadBeforeNul", BeforeNul("\xC3", "")},
                                           CutSequenceCase{"ThreeByteLeadBeforeNul", BeforeNul("\xE2", "x")},
                                           CutSequenceCase{"FourByteLeadBeforeNul", BeforeNul("\xF0", "xy")},
                                           CutSequenceCase{"LeadAtEndOfFile", "\xF0"}),
                         [](const ::testing::TestParamInfo<CutSequenceCase>& info) {
                             return std::string(info.param.name);
                         });

// The counterpart to the cut texts: C3 BC is a whole two-byte sequence directly before the closing
// quote, and it must neither be refused nor swallow that quote.
TEST_F(LanguageTools, CompleteSequenceBeforeTheRowEndStillReads) {
    const std::string master =
        MakeLanguagesFolder("whole", "<LanguagePacks><L ID=\"0407\" Code=\"de\" NativeName=\"Deutsch\xC3\xBC\"/></LanguagePacks>");
    SetMasterFolder(master);
    EXPECT_EQ("de", Narrow(CLanguageTools::GetLocaleName(0x407)));
    EXPECT_EQ("Deutsch\xC3\xBC", Narrow(CLanguageTools::GetLangDescription(0x407)));
    EXPECT_EQ("de", oxlocale_detail::GetAttributeFromLanguagesXML(0x407, "Code").toStdString());
    LANG_INFO_ARRAY list;
    CLanguageTools::GetORNEXLanguageList(CAtlString(QString::fromStdString(master)), &list);
    ASSERT_EQ(1u, list.GetCount());
    EXPECT_EQ(0x407u, list[0].dwLangID);
}

// ---- desktop-locale fallback

struct FallbackCase {
    // Order matters here, because the first of several equally good codes is chosen.
    std::vector<const char*> supported;
    const char* name;
    const char* defaultCode;
    const char* expected;
    // Tells a real match from the default code, which the returned text alone cannot do.
    bool found;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Fallback, MapsNameOntoSupportedCodes) {
    const FallbackCase& c = GetParam();
    CQStringFallback fallback('_', c.defaultCode);
    // Fills the supported list directly, so these cases need neither a languages.xml nor the
    // fixture that provides one.
    for (const char* code : c.supported) fallback.m_supported << code;
    EXPECT_EQ(c.expected, fallback.QStringFallback(c.name).toStdString());
    EXPECT_EQ(c.found, fallback.m_bFound);
}

// An exact match wins; otherwise the part before the separator decides. "de_AT" becomes "de"
// although "de_DE" stands earlier in the list, and "fil_PH" gives "fil", not "fi", because the
// whole part is compared and not a prefix. Without a match the default code is returned, or, if
// that is empty, the language part of the name: "sv_SE" gives "sv".
INSTANTIATE_TEST_SUITE_P(
    Table, Fallback,
    ::testing::Values(FallbackCase{{"de_DE", "de_CH", "de"}, "de_AT", "en_US", "de", true},
                      FallbackCase{{"fi", "fil"}, "fil_PH", "en_US", "fil", true},
                      FallbackCase{{"fr_FR", "de"}, "fr_FR", "en_US", "fr_FR", true},
                      FallbackCase{{"pt_PT", "pt_BR"}, "pt", "en_US", "pt_PT", true},  // first among equals
                      FallbackCase{{"de"}, "sv_SE", "en_US", "en_US", false},
                      FallbackCase{{"de"}, "sv_SE", "", "sv", false},
                      FallbackCase{{}, "xx", "en_US", "en_US", false}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return "Case" + std::to_string(info.index); });

// Four elements give three entries. Between "de" and "fr_CA" stand one element without a Code and
// one whose Code is not shaped like one, and together they leave a single empty entry. A different
// root element gives no entries at all.
TEST_F(LanguageTools, SupportedListReadsCodesInDocumentOrder) {
    const std::string folder = MakeLanguagesFolder(
        "supported", "<LanguagePacks><A Code=\"de\"/><B/><C Code=\"../x\"/><D Code=\"fr_CA\"/></LanguagePacks>");
    CQStringFallback fallback('_', "en_US");
    EXPECT_TRUE(fallback.SetSupportedStringList(QString::fromStdString(folder + "/Languages/languages.xml")));
    EXPECT_EQ((QStringList{"de", "", "fr_CA"}), fallback.m_supported);

    const std::string other = MakeLanguagesFolder("otherroot", "<Packs><A Code=\"de\"/></Packs>");
    CQStringFallback otherRoot('_', "en_US");
    otherRoot.SetSupportedStringList(QString::fromStdString(other + "/Languages/languages.xml"));
    EXPECT_TRUE(otherRoot.m_supported.isEmpty());
    CQStringFallback missing('_', "en_US");
    EXPECT_FALSE(missing.SetSupportedStringList("/nowhere/languages.xml"));
    EXPECT_TRUE(missing.m_supported.isEmpty());
}

TEST_F(LanguageTools, MalformedMasterShowsTheParserWarningAndLeavesTheListEmpty) {
    const std::string folder = MakeLanguagesFolder("malformed", "<LanguagePacks><A Code=\"de\"></LanguagePacks>");
    QString seenTitle;
    QString seenText;
    QTimer closer;
    // The warning box is modal, so SetSupportedStringList does not return until the box is closed.
    // The timer keeps firing in the box's own event loop, notes the title and text and closes it.
    // It has to be started before the call, or the test would hang.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            seenTitle = box->windowTitle();
            // Reads the text through Qt's property system, which works on the plain QWidget
            // pointer without knowing the class of the box.
            seenText = box->property("text").toString();
            box->close();
        }
    });
    closer.start(20);
    const std::string file = folder + "/Languages/languages.xml";
    CQStringFallback fallback('_', "en_US");
    EXPECT_FALSE(fallback.SetSupportedStringList(QString::fromStdString(file)));
    closer.stop();
    EXPECT_TRUE(fallback.m_supported.isEmpty());
    EXPECT_EQ("DOM Parser", seenTitle.toStdString());
    EXPECT_TRUE(seenText.startsWith("Parser error at line 1, column ")) << seenText.toStdString();
    // The box names the file it could not read.
    EXPECT_TRUE(seenText.endsWith(QString::fromStdString("\nFile: " + file))) << seenText.toStdString();
}

// The names are mapped onto the codes of the fixture's standard list, so changing that list can
// change these results. "de_CH" has no row and becomes "de", "sv_SE" has no relative there and
// becomes "en_US", while "C" and "no_NO" come out as "en_CA" and "nb_NO".
TEST_F(LanguageTools, SystemLocaleNames) {
    QString code;
    EXPECT_TRUE(oxlocale_detail::MapSystemLocaleName("C", code));
    EXPECT_EQ("en_CA", code.toStdString());
    oxlocale_detail::MapSystemLocaleName("no_NO", code);
    EXPECT_EQ("nb_NO", code.toStdString());
    oxlocale_detail::MapSystemLocaleName("pt_BR", code);
    EXPECT_EQ("pt_BR", code.toStdString());
    oxlocale_detail::MapSystemLocaleName("de_CH", code);
    EXPECT_EQ("de", code.toStdString());
    oxlocale_detail::MapSystemLocaleName("sv_SE", code);
    EXPECT_EQ("en_US", code.toStdString());
    // The test runs in the C.UTF-8 locale, which Qt names "C".
    if (QLocale::system().name() == QLatin1String("C")) {
        EXPECT_TRUE(GetSystemLocale(code));
        EXPECT_EQ("en_CA", code.toStdString());
    }
}

// ---- system language id

class SystemLanguageId : public LanguageTools {
protected:
    // Each level is created separately because mkdir makes only one, and its result is ignored
    // since an earlier test may have left the folders. HOME must be set. If the write fails, the
    // assertion leaves only this helper, so the session variable stays unset and the calling test
    // goes on.
    void WriteKdeGlobals(const std::string& language) {
        const std::string home = getenv("HOME");
        for (const char* dir : {"/.kde", "/.kde/share", "/.kde/share/config"}) mkdir((home + dir).c_str(), 0700);
        ASSERT_TRUE(testenv::WriteFile(home + "/.kde/share/config/kdeglobals", "[Locale]\nLanguage=" + language + "\n"));
        setenv("KDE_FULL_SESSION", "true", 1);
    }
    // The file lies under HOME and not in the test's own working directory, so it would otherwise
    // survive into later tests. For a test that wrote none, unlink merely fails and the result is
    // ignored. The base class unsets the session variable.
    void TearDown() override {
        const std::string home = getenv("HOME");
        unlink((home + "/.kde/share/config/kdeglobals").c_str());
        LanguageTools::TearDown();
    }
};

TEST_F(SystemLanguageId, UserSettingWins) {
    SetUserLanguageId("ORNEX Board", "416");
    WriteKdeGlobals("de");
    EXPECT_EQ(0x416u, CLanguageTools::GetSystemLanguageID());
}

// KDE's value can be a colon-separated list; its first entry, "de", is the one looked up.
TEST_F(SystemLanguageId, KdeLanguageIsLookedUp) {
    WriteKdeGlobals("de:en_US");
    EXPECT_EQ(0x407u, CLanguageTools::GetSystemLanguageID());
}

// "ca" has no row, so the lookup gives back the key, and that text is then read as a hex number:
// 0xCA.
TEST_F(SystemLanguageId, UnlistedHexLookingCodeBecomesItsNumber) {
    WriteKdeGlobals("ca");
    EXPECT_EQ(0xCAu, CLanguageTools::GetSystemLanguageID());
}

TEST_F(SystemLanguageId, KdeValueIgnoredWithoutKdeSession) {
    WriteKdeGlobals("de");
    // Must follow WriteKdeGlobals, which sets the variable; the file with "de" is still there and
    // must be ignored.
    unsetenv("KDE_FULL_SESSION");
    // Desktop "C" gives en_CA, whose row has the id 1009.
    if (QLocale::system().name() != QLatin1String("C")) GTEST_SKIP() << "needs the C locale";
    EXPECT_EQ(0x1009u, CLanguageTools::GetSystemLanguageID());
}

TEST_F(SystemLanguageId, DesktopLocaleIsLookedUp) {
    if (QLocale::system().name() != QLatin1String("C")) GTEST_SKIP() << "needs the C locale";
    // In the standard list en_CA has the id 1009, which is 4105 in decimal and so equals the last
    // fallback. Giving it 0C0C here proves that the value comes from the lookup.
    const std::string folder =
        MakeLanguagesFolder("canada", "<LanguagePacks><L ID=\"0C0C\" Code=\"en_CA\"/></LanguagePacks>");
    SetMasterFolder(folder);
    EXPECT_EQ(0xC0Cu, CLanguageTools::GetSystemLanguageID());
    WriteKdeGlobals("");  // an empty KDE value goes on to the desktop locale
    EXPECT_EQ(0xC0Cu, CLanguageTools::GetSystemLanguageID());
}

// Clearing the settings also removes the master path, so no code has a row. "en_US" then comes
// back as its own key, and the strict hex parser turns it into 0, which counts as no id.
TEST_F(SystemLanguageId, NothingAnywhereGives4105) {
    ClearAllSettings();
    EXPECT_EQ(4105u, CLanguageTools::GetSystemLanguageID());
    WriteKdeGlobals("en_US");  // no row: "en_US" is no number
    EXPECT_EQ(4105u, CLanguageTools::GetSystemLanguageID());
}

TEST_F(SystemLanguageId, LessonApplicationReadsItsGroup) {
    SetUserLanguageId("ORNEX Board", "407");
    SetUserLanguageId("Jotpad", "416");
    EXPECT_EQ(0x407u, CLanguageTools::GetSystemLanguageID());
    OXLocale::SetProjectName("Jotpad");
    EXPECT_EQ(0x416u, CLanguageTools::GetSystemLanguageID());
    // The project name alone selects the "Jotpad" group, so it has to be cleared before the
    // application names are tried; otherwise the last check would still see 0x416.
    OXLocale::SetProjectName(QString());

    // The application name is global to the process, so it is kept here and put back at the end
    // for the tests that follow.
    const QString name = QCoreApplication::applicationName();
    for (const char* application : {"ORNEX Jotpad", "jotpad"}) {
        QCoreApplication::setApplicationName(application);
        EXPECT_EQ(0x416u, CLanguageTools::GetSystemLanguageID()) << application;
    }
    QCoreApplication::setApplicationName("Jotpad");  // case-sensitive
    EXPECT_EQ(0x407u, CLanguageTools::GetSystemLanguageID());
    QCoreApplication::setApplicationName(name);
}

TEST_F(SystemLanguageId, ReadsTheLanguageSetupWithoutTouchingTheApplicationNames) {
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    SetUserLanguageId("ORNEX Board", "407");
    // Starts at a non-zero value so that the 0 checked below shows that the call has written it.
    unsigned long error = 9;
    EXPECT_EQ("407", Narrow(GetPreferenceStringFromLanguageSetup(1, L"ORNEX Board", L"LanguageID", L"", &error)));
    EXPECT_EQ(0u, error);
    EXPECT_EQ(organisation, QCoreApplication::organizationName());
    EXPECT_EQ(application, QCoreApplication::applicationName());
}

}  // namespace
