// The string-table tokenizer and loader.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>

#include <string>
#include <vector>

#include "LocalisationTestSupport.h"
#include "QStringsTranslator.h"
#include "ResourceManagerLinux.h"

using namespace l10ntest;

namespace {

// Runs the tokenizer over the whole text; the last entry is what the call
// that reported the end collected.
std::vector<std::u32string> Tokens(const std::u16string& text) {
    // The tokenizer takes UTF-16 code units as unsigned short plus a length, so the text is copied
    // unit by unit and may hold NULs.
    std::vector<unsigned short> units(text.begin(), text.end());
    std::vector<wchar_t> out(CResourceManagerLinux::kTokenBufferSize);
    std::vector<std::u32string> tokens;
    int position = 0;
    for (;;) {
        position = CResourceManagerLinux::_GetToken(units.data(), position, static_cast<int>(units.size()), out.data());
        std::u32string token;
        // The collected text ends at a NUL. Each wchar_t is widened to char32_t so that results
        // compare directly with U"" literals.
        for (const wchar_t* p = out.data(); *p; ++p) token += static_cast<char32_t>(*p);
        tokens.push_back(token);
        // Tested only after the push, because the call that returns a negative position may still
        // have collected text. For Open=Öffnen the second call returns negative and delivers the
        // value. When the text ends in a separator, that last call collects nothing and adds an
        // empty entry.
        if (position < 0) break;
    }
    return tokens;
}

// One row of the table. The name becomes part of the gtest test name, so it must be unique and
// made of letters, digits or underscores. The expected tokens include the entry of the final call,
// often U"".
struct TokenCase {
    const char* name;
    std::u16string text;
    std::vector<std::u32string> tokens;
};

// gtest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, SplitsAsExpected) { EXPECT_EQ(GetParam().tokens, Tokens(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Table, Tokenizer,
    ::testing::Values(
        TokenCase{"QuotedPair", u"\"Open\" = \"\u00D6ffnen\";", {U"Open", U"\u00D6ffnen", U""}},
        TokenCase{"UnquotedPair", u"Open=\u00D6ffnen", {U"Open", U"\u00D6ffnen"}},
        TokenCase{"SeparatorsInsideQuotes", u"\"A;B\" = \"C D\";", {U"A;B", U"C D", U""}},
        TokenCase{"AllSeparators", u"a\tb\rc\nd e;f=g", {U"a", U"b", U"c", U"d", U"e", U"f", U"g"}},
        TokenCase{"NulSeparates", std::u16string(u"a\0b", 3), {U"a", U"b"}},
        TokenCase{"QuotesJoinInsideToken", u"a\"b c\"d;", {U"ab cd", U""}},
        TokenCase{"EscapeNewline", u"\"a\\nb\"", {U"a\nb"}},
        TokenCase{"EscapeQuoteBackslashTabCr", u"\"\\\"\\\\\\t\\r\"", {U"\"\\\t\r"}},
        TokenCase{"EscapeUnicode", u"\"\\u00e9\"", {U"\u00e9"}},
        TokenCase{"EscapeUnicodeBadDigitsKeepPositions", u"\"\\u4zz1\"", {U"\u4001"}},
        TokenCase{"EscapeUnknownLetterGivesTheLetter", u"\"\\q\"", {U"q"}},
        TokenCase{"EscapeUnicodeCutByEnd", u"\"\\u4", {U"\u4000"}},
        TokenCase{"BackslashLastUnit", u"\"a\\", {U"a"}},
        TokenCase{"BackslashOutsideQuotesIsOrdinary", u"a\\nb", {U"a\\nb"}},
        TokenCase{"BlockCommentJoins", u"a/*x*/b = c", {U"ab", U"c"}},
        TokenCase{"LineComment", u"a // comment\n= c", {U"a", U"c"}},
        TokenCase{"LineCommentJoins", u"a//x\nb", {U"ab"}},
        TokenCase{"CommentInsideQuotesIsText", u"\"a//b/*c*/\"", {U"a//b/*c*/"}},
        TokenCase{"UnclosedBlockComment", u"a /* x", {U"a", U""}},
        TokenCase{"SlashIsOrdinary", u"a/b c/", {U"a/b", U"c/"}},
        TokenCase{"EmptyQuotedTextIsAToken", u"\"X\" = \"\"; \"Y\" = \"Z\";", {U"X", U"", U"Y", U"Z", U""}},
        TokenCase{"EmptyText", u"", {U""}},
        TokenCase{"OnlySeparators", u" ;= \n", {U""}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// In ab;cd the separator sits at index 2, so the first call returns 3, which is where the next
// call must start. The second call runs into the end at 5 and returns -1 together with its token.
TEST(TokenizerLimits, ReturnsIndexAfterTheSeparator) {
    const std::u16string text = u"ab;cd";
    std::vector<unsigned short> units(text.begin(), text.end());
    wchar_t out[CResourceManagerLinux::kTokenBufferSize];
    EXPECT_EQ(3, CResourceManagerLinux::_GetToken(units.data(), 0, 5, out));
    EXPECT_EQ(std::wstring(L"ab"), out);
    EXPECT_EQ(-1, CResourceManagerLinux::_GetToken(units.data(), 3, 5, out));
    EXPECT_EQ(std::wstring(L"cd"), out);
    // Starting at the very end is allowed. The buffer still holds "cd" from the call before, so
    // the empty result shows that it is reset even when nothing is collected.
    EXPECT_EQ(-1, CResourceManagerLinux::_GetToken(units.data(), 5, 5, out));
    EXPECT_EQ(std::wstring(L""), out);
}

// A token keeps at most 10239 characters. The remaining 9761 of the 20000 are consumed and
// dropped, not returned as a second token, so "next" still comes out as token two.
TEST(TokenizerLimits, LongTokensAreCut) {
    std::u16string text(20000, u'x');
    text += u" next";
    const auto tokens = Tokens(text);
    ASSERT_EQ(2u, tokens.size());
    EXPECT_EQ(std::u32string(10239, U'x'), tokens[0]);
    EXPECT_EQ(U"next", tokens[1]);

    // The y's fill the limit exactly, and the escapes and the z arrive when there is no room. They
    // must still be parsed, and the closing quote recognised, or the w would not come out as a
    // separate token.
    std::u16string quoted = u"\"" + std::u16string(10239, u'y') + u"\\n\\u0041z\" w";
    const auto quotedTokens = Tokens(quoted);
    ASSERT_EQ(2u, quotedTokens.size());
    EXPECT_EQ(std::u32string(10239, U'y'), quotedTokens[0]);
    EXPECT_EQ(U"w", quotedTokens[1]);
}

// ---- loading files

class StringTables : public LocalisationTest {
protected:
    // The base fixture is set up first. The master folder has to be set before a Load, since the
    // language list found there turns an id such as 0x407 into a folder name such as de.
    void SetUp() override {
        LocalisationTest::SetUp();
        m_root = MakeLanguagesFolder("tables", StandardLanguagesXml());
        SetMasterFolder(m_root);
        m_languages = m_root + "/Languages";
    }
    // Loads one table by numeric language id. The tests write the matching files under de for
    // 0x407 and pt_BR for 0x416. Successive calls act on the factory's shared manager, so their
    // order within a test matters.
    bool Load(unsigned id, const char* name) {
        return CResourceManagerFactory::Initialize(id, COrnexDirectoryPath(CAtlString(QString::fromStdString(m_languages))),
                                                   CAtlString(name));
    }
    // Asks the factory's current manager and returns UTF-8. A source without a usable translation
    // comes back unchanged, so a result equal to the source means that nothing was found.
    static std::string Translate(const char* source) {
        return QString(CResourceManagerFactory::GetResourceManager()->GetTranslatedString(CAtlString(source), nullptr))
            .toStdString();
    }
    std::string m_root;
    std::string m_languages;
};

// StringTables already brings the gtest Test base, so the parameter is added through
// WithParamInterface. TestWithParam would bring in a second Test base.
class ByteOrders : public StringTables, public ::testing::WithParamInterface<ByteOrder> {};

TEST_P(ByteOrders, FileLoads) {
    WriteStrings(m_languages, "de", "Drivers Tools",
                 Utf16Bytes(u"Open=\u00D6ffnen\n\"Close\" = \"Schlie\u00DFen\";", GetParam()));
    ASSERT_TRUE(Load(0x407, "Drivers Tools"));
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break, the two f's would become part of \x96.
    EXPECT_EQ("\xC3\x96" "ffnen", Translate("Open"));
    EXPECT_EQ("Schlie\xC3\x9F" "en", Translate("Close"));
}

// The test names come from the printed form of each ByteOrder. The case without a mark requires
// such a file to be read as little-endian.
INSTANTIATE_TEST_SUITE_P(Table, ByteOrders,
                         ::testing::Values(ByteOrder::LittleWithMark, ByteOrder::BigWithMark, ByteOrder::LittleNoMark),
                         ::testing::PrintToStringParamName());

// Pairing relies on the empty value being a token. If it were skipped, Close would pair with Save,
// and Speichern would become a key.
TEST_F(StringTables, EmptyValueReadsAsUntranslatedAndKeepsThePairing) {
    WriteStrings(m_languages, "de", "T",
                 Utf16Bytes(u"/* header */\n\"Close\" = \"\";\n\"Save\" = \"Speichern\";\n// end\n",
                            ByteOrder::LittleWithMark));
    ASSERT_TRUE(Load(0x407, "T"));
    EXPECT_EQ("Close", Translate("Close"));
    EXPECT_EQ("Speichern", Translate("Save"));
    EXPECT_EQ("Speichern", Translate("Speichern"));  // no key "Speichern"
    EXPECT_EQ("Save", Narrow(CResourceManagerFactory::GetResourceManager()->GetUnTranslatedString(L"Speichern")));
}

// The first file gives the tokens A, B and C, leaving C without a partner, so it reads as its own
// source text. In the second file the end of the text closes the open quote, and E is still a
// complete value.
TEST_F(StringTables, LastKeyWithoutValueAndValueCutByTheEnd) {
    WriteStrings(m_languages, "de", "A", Utf16Bytes(u"\"A\"=\"B\"; \"C\"", ByteOrder::LittleWithMark));
    ASSERT_TRUE(Load(0x407, "A"));
    EXPECT_EQ("B", Translate("A"));
    EXPECT_EQ("C", Translate("C"));
    WriteStrings(m_languages, "de", "B", Utf16Bytes(u"\"D\"=\"E", ByteOrder::LittleWithMark));
    ASSERT_TRUE(Load(0x407, "B"));
    EXPECT_EQ("E", Translate("D"));
}

// Within one language the tables merge and the later file wins: a=A1, b=B1 followed by b=B2, c=C2
// gives A1, B2, C2. After the switch to 0x416 only a=Apt remains, so b falls back to its source.
TEST_F(StringTables, SameLanguageAddsAnotherLanguageReplaces) {
    WriteStrings(m_languages, "de", "One", Utf16Bytes(u"a=A1;b=B1;", ByteOrder::LittleWithMark));
    WriteStrings(m_languages, "de", "Two", Utf16Bytes(u"b=B2;c=C2;", ByteOrder::LittleWithMark));
    WriteStrings(m_languages, "pt_BR", "One", Utf16Bytes(u"a=Apt;", ByteOrder::LittleWithMark));
    ASSERT_TRUE(Load(0x407, "One"));
    ASSERT_TRUE(Load(0x407, "Two"));
    EXPECT_EQ("A1", Translate("a"));
    EXPECT_EQ("B2", Translate("b"));
    EXPECT_EQ("C2", Translate("c"));
    ASSERT_TRUE(Load(0x416, "One"));
    EXPECT_EQ("Apt", Translate("a"));
    EXPECT_EQ("b", Translate("b"));
    EXPECT_EQ(0x416u,
              static_cast<CResourceManagerLinux*>(CResourceManagerFactory::GetResourceManager())->getLanguage());
}

TEST_F(StringTables, MissingOrEmptyFileFails) {
    WriteStrings(m_languages, "de", "Full", Utf16Bytes(u"a=A;", ByteOrder::LittleWithMark));
    ASSERT_TRUE(Load(0x407, "Full"));
    WriteStrings(m_languages, "de", "Empty", "");
    EXPECT_FALSE(Load(0x407, "Empty"));
    EXPECT_EQ("A", Translate("a"));  // same language: the tables stay
    EXPECT_FALSE(Load(0x407, "Missing"));
    EXPECT_FALSE(Load(0x416, "Full"));  // no pt_BR folder
    // A failed load is not rolled back when it asks for another language: the German tables are
    // gone although no Portuguese one took their place.
    EXPECT_EQ("a", Translate("a"));
    EXPECT_FALSE(CResourceManagerFactory::Initialize(0x407, COrnexDirectoryPath(), L"Full"));
}

// A folder already named languages, in any case and with a trailing slash, is used as it is.
// Otherwise "Languages" is joined to the path exactly as given, so base/lang becomes
// base/langLanguages. A caller who means a subfolder must end the path with a slash.
TEST_F(StringTables, TranslatorLoadAddsLanguagesFolderUnlessNamed) {
    const std::string lower = testenv::MakeTempDir("lower") + "/languages";
    mkdir(lower.c_str(), 0700);
    WriteStrings(lower, "de", "S", Utf16Bytes(u"k=lower;", ByteOrder::LittleWithMark));
    QStringsTranslator translator;
    EXPECT_TRUE(translator.load("de", "S", QString::fromStdString(lower) + "/", QString(), QString()));
    EXPECT_EQ("lower", translator.translate("ctx", "k").toStdString());

    const std::string base = testenv::MakeTempDir("short");
    mkdir((base + "/langLanguages").c_str(), 0700);
    WriteStrings(base + "/langLanguages", "de", "S", Utf16Bytes(u"k=appended;", ByteOrder::LittleWithMark));
    EXPECT_TRUE(translator.load("de", "S", QString::fromStdString(base + "/lang"), QString(), QString()));
    // The table has no contexts or plural forms: context, disambiguation and count do not change
    // what is found for the key.
    EXPECT_EQ("appended", translator.translate("ctx", "k", "disambiguation", 3).toStdString());
    EXPECT_EQ("absent", translator.translate("ctx", "absent").toStdString());
    EXPECT_FALSE(translator.isEmpty());
}

// Two spaces in a row are accepted, but one word that is not accepted fails the whole text, even
// after a good one.
TEST(ResourceManagerMisc, CommentsAndDates) {
    EXPECT_TRUE(CResourceManagerLinux::isCommentValid(L""));
    EXPECT_TRUE(CResourceManagerLinux::isCommentValid(L"Jotpad  Zorbo Votiva"));
    EXPECT_FALSE(CResourceManagerLinux::isCommentValid(L"Jotpad other"));
    CResourceManagerLinux manager;
    // The expected date is built with the default QLocale at run time, so the test does not depend
    // on the machine's language. Month and day are given without leading zeros.
    EXPECT_EQ(QLocale().toString(QDate(2024, 3, 7), QLocale::LongFormat).toStdString(),
              Narrow(manager.GetTranslatedDate("2024-3-7")));
    EXPECT_EQ("untouched", Narrow(manager.GetTranslatedString("untouched", nullptr)));
}

}  // namespace
