// The language settings cache: instances per application name and refresh.
#include <gtest/gtest.h>

#include "LocalisationTestSupport.h"
#include "ORNEXLanguageSettingsCache.h"

using namespace l10ntest;

namespace {

// Checks which user language the settings cache reports, and when it picks up a changed setting.
// The fixture starts from cleared settings and a standard languages.xml as the master file; a test
// then writes ids into the user's settings and reads them back through the cache. GetInstance
// keeps its current instance between calls, so a test that uses it can meet the instance an
// earlier test left behind in the same process, while the tests that construct a cache directly do
// not share it.
class Cache : public LocalisationTest {
protected:
    // The base SetUp clears all settings, so it must run before the master folder is written; the
    // other way round would wipe the folder again.
    void SetUp() override {
        LocalisationTest::SetUp();
        SetMasterFolder(MakeLanguagesFolder("cache", StandardLanguagesXml()));
    }
};

TEST_F(Cache, FirstCallWithEmptyNameReadsOutsideAnyGroup) {
    SetUserLanguageId("", "40C");
    SetUserLanguageId("ORNEX Board", "407");
    CORNEXLanguageSettingsCache* cache = CORNEXLanguageSettingsCache::GetInstance(CAtlString());
    // ctest runs every test in its own process; run alone this is the first call.
    if (!cache->GetApplicationName().IsEmpty()) GTEST_SKIP() << "another test made the first instance";
    EXPECT_EQ(0x40Cu, cache->GetCurrentUserLanguageID());
    EXPECT_EQ(cache, CORNEXLanguageSettingsCache::GetInstance(CAtlString()));
}

TEST_F(Cache, RefreshSeesTheUsersNewLanguage) {
    SetUserLanguageId("ORNEX Board", "407");
    // The detour through another name forces a new instance for "ORNEX Board". If an earlier test
    // had left that name current, GetInstance would hand back its old instance, with values read
    // before the 407 above was written.
    CORNEXLanguageSettingsCache* cache = CORNEXLanguageSettingsCache::GetInstance(L"Launch Tray");
    cache = CORNEXLanguageSettingsCache::GetInstance(L"ORNEX Board");
    EXPECT_EQ(0x407u, cache->GetCurrentUserLanguageID());
    EXPECT_EQ("de", Narrow(cache->GetCurrentUserLanguageLocaleCode()));

    SetUserLanguageId("ORNEX Board", "416");
    EXPECT_EQ(cache, CORNEXLanguageSettingsCache::GetInstance(L"ORNEX Board"));  // not refreshed
    EXPECT_EQ(0x407u, cache->GetCurrentUserLanguageID());
    cache->RefreshCurrentUILanguageCache();
    EXPECT_EQ(0x416u, cache->GetCurrentUserLanguageID());
    EXPECT_EQ("pt_BR", Narrow(cache->GetCurrentUserLanguageLocaleCode()));
    // An empty name asks for the current instance, whatever name that one was made with.
    EXPECT_EQ(cache, CORNEXLanguageSettingsCache::GetInstance(CAtlString()));
    EXPECT_FALSE(cache->IsUIRightToLeft());
    EXPECT_FALSE(cache->IsCJKLanguage());
}

TEST_F(Cache, EachApplicationNameReadsItsOwnGroup) {
    SetUserLanguageId("Launch Tray", "416");
    SetUserLanguageId("Quillet", "407");
    SetValue(UserLanguageSetup(), "Quillet/HandwritingId", "c04");
    CORNEXLanguageSettingsCache* tray = CORNEXLanguageSettingsCache::GetInstance(L"Launch Tray");
    CORNEXLanguageSettingsCache* quillet = CORNEXLanguageSettingsCache::GetInstance(L"Quillet");
    CORNEXLanguageSettingsCache* trayAgain = CORNEXLanguageSettingsCache::GetInstance(L"Launch Tray");
    EXPECT_NE(tray, quillet);
    EXPECT_NE(tray, trayAgain);  // a new instance each time the name changes
    EXPECT_EQ(0x416u, tray->GetCurrentUserLanguageID());  // the old instance stays usable
    EXPECT_EQ("Launch Tray", Narrow(tray->GetApplicationName()));
    EXPECT_EQ(0x407u, quillet->GetCurrentUserLanguageID());
    EXPECT_EQ(0xC04u, quillet->GetHandwritingLanguageID());
    // The "Launch Tray" group has no HandwritingId, and the c04 stored for "Quillet" does not leak
    // into it.
    EXPECT_EQ(0u, trayAgain->GetHandwritingLanguageID());
    EXPECT_EQ(0x416u, trayAgain->GetCurrentUserLanguageID());
}

class UnusableLanguageId : public Cache, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnusableLanguageId, FallsBackToTheSystemLanguageId) {
    // A null parameter leaves the key unwritten, which is a different case from the empty string,
    // where the key exists with an empty value.
    if (GetParam()) SetUserLanguageId("Tutor Kit", GetParam());
    SetUserLanguageId("ORNEX Board", "416");  // what the system language id follows
    CORNEXLanguageSettingsCache cache(L"Tutor Kit");
    EXPECT_EQ(CLanguageTools::GetSystemLanguageID(), cache.GetCurrentUserLanguageID());
    EXPECT_EQ(0x416u, cache.GetCurrentUserLanguageID());
}

// Picks the name by position, so kNames must keep the order and the length of the value list
// below; a value added without a name would index past the array.
std::string UnusableName(const ::testing::TestParamInfo<const char*>& info) {
    static const char* const kNames[] = {"Missing", "Zero", "NotHex", "Negative", "Empty"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableLanguageId, ::testing::Values(nullptr, "0", "zz", "-5", ""), UnusableName);

TEST_F(Cache, UnlistedIdGivesItsHexText) {
    // The standard list has no row for this id, so the locale code is the number as four
    // upper-case hex digits: "c0a" is read as 0xC0A and comes back as "0C0A".
    SetUserLanguageId("Palaver", "c0a");
    CORNEXLanguageSettingsCache cache(L"Palaver");
    EXPECT_EQ(0xC0Au, cache.GetCurrentUserLanguageID());
    EXPECT_EQ("0C0A", Narrow(cache.GetCurrentUserLanguageLocaleCode()));
}

}  // namespace
