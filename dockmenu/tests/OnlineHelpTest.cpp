// The online-help address, opened through a stand-in "xdg-open" that is
// first on PATH and records its argument vector.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "LinuxLanguageTools.h"
#include "OnlineHelp.h"
#include "TestEnv.h"

namespace {

// These tests drive the help opener end to end: settings go in through QSettings,
// DisplayOnlineHelp runs the recording script, and the recorded arguments are compared with the
// expected address. Tests of the address alone call BuildOnlineHelpAddress or
// GetOnlineHelpBaseAddress and start no process. The fixture gives every test empty settings, this
// language list, user language 416 and its own script directory. A test that opens help several
// times has to take each record with NextCall before the next opening, since records are not kept
// in order of arrival.
const char* const kLanguages =
    "<LanguagePacks>"
    "<Language ID=\"0407\" Code=\"de\"/>"
    "<Language ID=\"0416\" Code=\"pt_BR\"/>"
    "<Language ID=\"1009\" Code=\"en_CA\"/>"
    "</LanguagePacks>";

// A null value removes the key, while an empty but non-null one is stored as an empty string. An
// empty application name selects the settings shared by the whole organization.
void SetValue(QSettings::Scope scope, const QString& application, const QString& key, const QString& value) {
    QSettings settings(QSettings::NativeFormat, scope, "ORNEX Technologies", application);
    if (value.isNull())
        settings.remove(key);
    else
        settings.setValue(key, value);
    // Writes the change out now, so it is in the file before the code under test looks for it.
    settings.sync();
}

// QSettings falls back from application to organization and from user to system scope, so a value
// left in any of these four places could still be read. clear() empties just the one place its
// object was opened for, hence the two loops.
void ClearSettings() {
    for (auto scope : {QSettings::SystemScope, QSettings::UserScope}) {
        for (const char* application : {"", "Language Setup"}) {
            QSettings settings(QSettings::NativeFormat, scope, "ORNEX Technologies", application);
            settings.clear();
            settings.sync();
        }
    }
}

// The ID is hexadecimal text without the leading zero of the list: "416" selects the entry 0416,
// pt_BR, and "407" selects 0407, de.
void SetUserLanguage(const char* idText) {
    SetValue(QSettings::UserScope, "Language Setup", "ORNEX Board/LanguageID", idText);
}

// Holds only while the default base address is in use, which has no query of its own and so takes
// "?". Tests that set another base spell out the whole address.
std::string Expected(const std::string& query) { return std::string(kOnlineHelpDefaultBaseAddress) + "?" + query; }

class OnlineHelp : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        char buffer[4096];
        m_previousDir = getcwd(buffer, sizeof buffer) ? buffer : "/";
        // A fresh working directory keeps files near the place the tests were started from out of
        // relative lookups.
        ASSERT_EQ(0, chdir(testenv::MakeTempDir("cwd").c_str()));

        const std::string master = testenv::MakeTempDir("master");
        mkdir((master + "/Languages").c_str(), 0700);
        ASSERT_TRUE(testenv::WriteFile(master + "/Languages/languages.xml", kLanguages));
        // The language list is found through this system-wide value, which names the folder above
        // "Languages".
        SetValue(QSettings::SystemScope, "", "Software/ORNEX Technologies/Language Setup/Path",
                 QString::fromStdString(master));
        SetUserLanguage("416");

        m_bin = testenv::MakeTempDir("bin");
        m_calls = m_bin + "/calls";
        mkdir(m_calls.c_str(), 0700);
        const std::string script = m_bin + "/xdg-open";
        // The script writes the argument count, then one argument per line, so a call with one
        // address gives "1" and the address. It writes to a .tmp name and renames it within the
        // same directory, so a reader never finds a half-written record. The process ID in the
        // name keeps simultaneous calls apart.
        ASSERT_TRUE(testenv::WriteFile(script,
                                       "#!/bin/sh\n"
                                       "f=\"${0%/*}/calls/call.$$\"\n"
                                       "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$f.tmp\"\n"
                                       "mv \"$f.tmp\" \"$f\"\n"));
        ASSERT_EQ(0, chmod(script.c_str(), 0700));
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        m_previousPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        // The old PATH stays behind the script's directory because the script itself needs mv from
        // it.
        setenv("PATH", (m_bin + ":" + m_previousPath).c_str(), 1);
    }
    // Working directory and PATH belong to the whole process, so without this they would carry
    // over into later tests.
    void TearDown() override {
        setenv("PATH", m_previousPath.c_str(), 1);
        EXPECT_EQ(0, chdir(m_previousDir.c_str()));
        ClearSettings();
    }

    // The argument vector of the next recorded call (without the program
    // name); empty when none arrives within 10 s.
    QStringList NextCall() {
        QDir calls(QString::fromStdString(m_calls));
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // The wildcard also matches "call.123.tmp", a record still being written; the
            // expression keeps only names that end in digits.
            const QStringList done = calls.entryList({"call.*"}, QDir::Files).filter(QRegularExpression("^call\\.\\d+$"));
            if (!done.isEmpty()) {
                QFile file(calls.filePath(done.first()));
                if (!file.open(QIODevice::ReadOnly)) break;
                QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
                file.close();
                // Removing the record makes the next call of this method wait for a new one
                // instead of returning this one again.
                file.remove();
                // The final newline leaves one empty piece after the split: "1\naddress\n" gives
                // "1", "address" and "". Only that one is dropped, so an empty last argument
                // survives.
                if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
                // The count must match the lines after it. An argument holding a newline would
                // break this and is reported as a bad record, distinct from the empty list of a
                // timeout.
                if (lines.isEmpty() || lines.first().toInt() != lines.size() - 1) return {"bad record"};
                lines.removeFirst();
                return lines;
            }
            QThread::msleep(10);
        }
        return {};
    }

    std::string m_bin;
    std::string m_calls;
    std::string m_previousPath;
    std::string m_previousDir;
};

// Leaving arguments out and passing them empty must give the same address. The language comes from
// the fixture's user setting 416.
TEST_F(OnlineHelp, DefaultsAndCurrentLocaleWithoutContext) {
    const std::string expected = Expected("lang=pt_BR&project=product-drivers&version=12&system=linux");
    EXPECT_EQ(0, DisplayOnlineHelp(CAtlString()));
    EXPECT_EQ(QStringList{QString::fromStdString(expected)}, NextCall());
    EXPECT_EQ(0, DisplayOnlineHelp());
    EXPECT_EQ(QStringList{QString::fromStdString(expected)}, NextCall());
    // The Help command with no layout arguments: empty project and version.
    EXPECT_EQ(0, DisplayOnlineHelp(CAtlString(), CAtlString(), CAtlString()));
    EXPECT_EQ(QStringList{QString::fromStdString(expected)}, NextCall());
}

TEST_F(OnlineHelp, ProjectAndVersionArguments) {
    EXPECT_EQ(0, DisplayOnlineHelp(CAtlString(), L"product-jotpad", L"11"));
    EXPECT_EQ(QStringList{QString::fromStdString(
                  Expected("lang=pt_BR&project=product-jotpad&version=11&system=linux"))},
              NextCall());
    // Project and version default independently: with only the version left out it is still 12.
    // The context, when given, comes last.
    EXPECT_EQ(0, DisplayOnlineHelp(L"tray", L"product-jotpad"));
    EXPECT_EQ(QStringList{QString::fromStdString(
                  Expected("lang=pt_BR&project=product-jotpad&version=12&system=linux&context=tray"))},
              NextCall());
}

// Everything from ".htm" on is dropped, the fragment included, so "#pens" does not reach the
// address.
TEST_F(OnlineHelp, ContextIsCutBeforeHtm) {
    EXPECT_EQ(0, DisplayOnlineHelp(L"settings.htm#pens"));
    EXPECT_EQ(QStringList{QString::fromStdString(
                  Expected("lang=pt_BR&project=product-drivers&version=12&system=linux&context=settings"))},
              NextCall());
}

// The language is looked up at each opening, so a changed setting takes effect within the running
// process.
TEST_F(OnlineHelp, LanguageChangeShowsInTheNextAddress) {
    EXPECT_EQ(0, DisplayOnlineHelp());
    EXPECT_EQ(QStringList{QString::fromStdString(
                  Expected("lang=pt_BR&project=product-drivers&version=12&system=linux"))},
              NextCall());
    SetUserLanguage("407");
    EXPECT_EQ(0, DisplayOnlineHelp());
    EXPECT_EQ(QStringList{QString::fromStdString(Expected("lang=de&project=product-drivers&version=12&system=linux"))},
              NextCall());
}

TEST_F(OnlineHelp, MissingOpenerIsNotFatal) {
    const std::string empty = testenv::MakeTempDir("emptybin");
    // PATH now holds one empty directory, so neither the script nor an installed opener can be
    // found. TearDown puts PATH back.
    setenv("PATH", empty.c_str(), 1);
    EXPECT_EQ(-1, DisplayOnlineHelp());
}

struct ContextCase {
    const wchar_t* context;
    const char* expectedTail;  // after "system=linux"
};

// GoogleTest finds this by argument-dependent lookup and prints the text in failures, instead of
// the raw bytes of the struct.
void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.expectedTail; }

// Deriving from the fixture gives each row cleared settings, and with them the default base
// address that Expected assumes.
class Context : public OnlineHelp, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(Context, BuildsTheQuery) {
    const std::string address =
        BuildOnlineHelpAddress(GetParam().context, L"", L"", L"pt_BR").toStdString();
    EXPECT_EQ(Expected(std::string("lang=pt_BR&project=product-drivers&version=12&system=linux") +
                       GetParam().expectedTail),
              address);
}

// The cut is at the first ".htm", so "a.htm.htm" leaves "a". In the last row the encoded "&" and
// "=" keep the context from adding a second lang parameter.
INSTANTIATE_TEST_SUITE_P(
    Table, Context,
    ::testing::Values(ContextCase{L"", ""}, ContextCase{L"pens", "&context=pens"},
                      ContextCase{L"pens.htm", "&context=pens"}, ContextCase{L"a.htm.htm", "&context=a"},
                      ContextCase{L".htm#top", "&context=.htm%23top"},  // ".htm" at 0: used whole
                      ContextCase{L"a b&lang=x", "&context=a%20b%26lang%3Dx"}),
    [](const ::testing::TestParamInfo<ContextCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(OnlineHelp, ValuesArePercentEncoded) {
    EXPECT_EQ(Expected("lang=x%26y&project=p%20q&version=1%232&system=linux"),
              BuildOnlineHelpAddress(L"", L"p q", L"1#2", L"x&y").toStdString());
}

// Every byte outside the unreserved set is encoded, so a form decoder or a
// second decoding pass gives back exactly the value.
struct EncodingCase {
    const wchar_t* value;
    const char* encoded;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.encoded; }

class ValueEncoding : public OnlineHelp, public ::testing::WithParamInterface<EncodingCase> {};

// One value fills all four parameters, so each must be encoded by the same rule. No row contains
// ".htm", so the context is never cut here.
TEST_P(ValueEncoding, EveryByteOutsideTheUnreservedSet) {
    const std::string encoded = GetParam().encoded;
    EXPECT_EQ(Expected("lang=" + encoded + "&project=" + encoded + "&version=" + encoded + "&system=linux&context=" +
                       encoded),
              BuildOnlineHelpAddress(GetParam().value, GetParam().value, GetParam().value, GetParam().value)
                  .toStdString());
}

// Characters beyond ASCII are encoded as their UTF-8 bytes: U+00E9 becomes C3 A9 and U+20AC
// becomes E2 82 AC. The percent sign is encoded too, so "%41" becomes "%2541" and decodes once to
// "%41", not to "A".
INSTANTIATE_TEST_SUITE_P(
    Table, ValueEncoding,
    ::testing::Values(EncodingCase{L"a+b", "a%2Bb"}, EncodingCase{L"%41", "%2541"}, EncodingCase{L"a;b", "a%3Bb"},
                      EncodingCase{L"Az09-._~", "Az09-._~"}, EncodingCase{L"/?:@!$'()*,", "%2F%3F%3A%40%21%24%27%28%29%2A%2C"},
                      EncodingCase{L"\x00E9\x20AC", "%C3%A9%E2%82%AC"}, EncodingCase{L"[]", "%5B%5D"}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(OnlineHelp, BaseAddressWithAQueryKeepsIt) {
    // The constants separate levels with backslashes; QSettings groups use "/", so the key is
    // converted before the value name is appended.
    const QString key = QString::fromWCharArray(kOnlineHelpSettingKey).replace('\\', '/') + "/" +
                        QString::fromWCharArray(kOnlineHelpSettingValue);
    SetValue(QSettings::SystemScope, "", key, "https://help.example.test/go?site=a%2Bb");
    // The base already has a query, so the parameters join with "&", and its "%2B" is not encoded
    // a second time.
    EXPECT_EQ("https://help.example.test/go?site=a%2Bb&lang=de&project=product-drivers&version=12&system=linux",
              BuildOnlineHelpAddress(L"", L"", L"", L"de").toStdString());
    // A base ending in "?" needs no separator at all.
    SetValue(QSettings::SystemScope, "", key, "https://help.example.test/go?");
    EXPECT_EQ("https://help.example.test/go?lang=de&project=product-drivers&version=12&system=linux",
              BuildOnlineHelpAddress(L"", L"", L"", L"de").toStdString());
}

// The opener gets the address as one argument, exactly as built, whatever
// the base address setting holds: no shell sees it, so quotes end nothing
// and "$(...)" runs nothing. A '"' is not allowed in an address: such a
// setting is refused for the default.
TEST_F(OnlineHelp, AnAddressHoldingShellSyntaxReachesTheOpenerAsOneArgument) {
    const QString key = QString::fromWCharArray(kOnlineHelpSettingKey).replace('\\', '/') + "/" +
                        QString::fromWCharArray(kOnlineHelpSettingValue);
    const struct {
        const char* setting;
        const char* base;  // the base address used
    } rows[] = {
        {"https://help.example.test/it's/go?x='a'", "https://help.example.test/it's/go?x='a'"},
        {"https://help.example.test/$(pwd)/'$(pwd)'?q=%22$(pwd)%22",
         "https://help.example.test/$(pwd)/'$(pwd)'?q=%22$(pwd)%22"},
        {"https://help.example.test/go?q=\"$(pwd)\"", kOnlineHelpDefaultBaseAddress},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        SetValue(QSettings::SystemScope, "", key, row.setting);
        // The language is given outright here but comes from user setting 416 in DisplayOnlineHelp
        // below; both are pt_BR, so the two addresses can be compared.
        const QString address = BuildOnlineHelpAddress(L"", L"", L"", L"pt_BR");
        // The separator depends on the base: the first two rows already hold a "?" and continue
        // with "&".
        EXPECT_TRUE(address.startsWith(QString::fromUtf8(row.base) + (strchr(row.base, '?') ? "&" : "?")))
            << address.toStdString();
        EXPECT_EQ(0, DisplayOnlineHelp());
        std::vector<std::string> call;
        for (const QString& argument : NextCall()) call.push_back(argument.toStdString());
        // Comparing the whole vector also fails if the address arrives split into several
        // arguments.
        EXPECT_EQ(std::vector<std::string>{address.toStdString()}, call);
    }
}

TEST_F(OnlineHelp, BaseAddressSettingMustBeHttps) {
    const QString key = QString::fromWCharArray(kOnlineHelpSettingKey).replace('\\', '/') + "/" +
                        QString::fromWCharArray(kOnlineHelpSettingValue);
    EXPECT_EQ(kOnlineHelpDefaultBaseAddress, GetOnlineHelpBaseAddress().toStdString());
    SetValue(QSettings::SystemScope, "", key, "https://help.example.test/go");
    EXPECT_EQ("https://help.example.test/go", GetOnlineHelpBaseAddress().toStdString());
    EXPECT_EQ("https://help.example.test/go?lang=de&project=product-drivers&version=12&system=linux",
              BuildOnlineHelpAddress(L"", L"", L"", L"de").toStdString());
    for (const char* refused : {"http://help.example.test/go", "file:///etc/passwd", "https://", "javascript:x"}) {
        SetValue(QSettings::SystemScope, "", key, refused);
        EXPECT_EQ(kOnlineHelpDefaultBaseAddress, GetOnlineHelpBaseAddress().toStdString()) << refused;
    }
}

}  // namespace
