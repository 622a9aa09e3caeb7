// Window-message emulation: the class table, registered message numbers,
// the Windows-style sends that send nothing, and finding a running tool.
#include <gmock/gmock.h>

#include <string>

#include "BoardToolsLauncher.h"
#include "StandInSupport.h"
#include "TestEnv.h"
#include "WindowMessage.h"
#include "libAppCommunicator.h"

namespace {

HWND Handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

struct SClassCase {
    const wchar_t* windowClass;
    long row;
};

class WindowClassID : public ::testing::TestWithParam<SClassCase> {};

TEST_P(WindowClassID, FirstExactRow) { EXPECT_EQ(FindWindowClassID(GetParam().windowClass), GetParam().row); }

INSTANTIATE_TEST_SUITE_P(Table, WindowClassID,
                         ::testing::Values(SClassCase{L"Qt5QWindowIcon", 1}, SClassCase{L"JotpadUniqueClass", 2},
                                           SClassCase{L"ScribeUniqueClass", 15}, SClassCase{L"ORNEX ReelView", 24},
                                           SClassCase{L"PANEL30", 31}, SClassCase{L"ORNEXGreetDeskUniqueClass", 32},
                                           SClassCase{L"qt5qwindowicon", 0}, SClassCase{L"scribeuniqueclass", 0},
                                           SClassCase{L"NoSuchClass", 0}, SClassCase{L"", 0},
                                           SClassCase{nullptr, 0}));

TEST(WindowClassTables, BothHoldTheSameRows) {
    for (int row = 0; row < WINDOW_CLASS_TABLE_ROWS; ++row)
        EXPECT_STREQ(g_classNameArrayIPC[row], g_classNameArray[row]) << row;
    EXPECT_STREQ(g_classNameArrayIPC[7], L"Qt5QWindowIcon");
    EXPECT_STREQ(g_classNameArrayIPC[22], L"Qt5QWindowIcon");
}

struct SMessageCase {
    const wchar_t* name;
    unsigned number;
};

class RegisteredMessage : public ::testing::TestWithParam<SMessageCase> {};

TEST_P(RegisteredMessage, SameNumberFromTheName) {
    EXPECT_EQ(RegisterWindowMessage(GetParam().name), GetParam().number);
    EXPECT_EQ(RegisterIPCMessage(GetParam().name), GetParam().number);
}

const std::wstring kLongName(100, wchar_t(0x10FFFF));  // the sum wraps at 32 bits

INSTANTIATE_TEST_SUITE_P(Names, RegisteredMessage,
                         ::testing::Values(SMessageCase{L"abc", 0xC24E}, SMessageCase{L"", 0xC000},
                                           SMessageCase{nullptr, 0}, SMessageCase{L"GK_CLOSE_COLLAPSED", 0xF25A},
                                           SMessageCase{kLongName.c_str(), 0xE9B2}));

struct SStaticCase {
    const char* name;
    const unsigned* member;
    unsigned number;
};

class RegisteredStatics : public ::testing::TestWithParam<SStaticCase> {};

TEST_P(RegisteredStatics, HoldTheirNamesNumbers) { EXPECT_EQ(*GetParam().member, GetParam().number); }

INSTANTIATE_TEST_SUITE_P(
    Launcher, RegisteredStatics,
    ::testing::Values(SStaticCase{"BoardScribePaste", &CBoardToolsLauncher::m_uiBoardScribePaste, 0xC56A},
                      SStaticCase{"HaveSavedAnnotations", &CBoardToolsLauncher::m_uiHaveSavedAnnotations, 0xC3B8},
                      SStaticCase{"HaveClearedAnnotations", &CBoardToolsLauncher::m_uiHaveClearedAnnotations, 0xD471},
                      SStaticCase{"ScribeClearRestore", &CBoardToolsLauncher::m_uiScribeClearRestore, 0xFFB3},
                      SStaticCase{"ScribeSetCurrentTool", &CBoardToolsLauncher::m_uiScribeSetCurrentTool, 0xD6B2},
                      SStaticCase{"ScribeSetCurrentPenColor", &CBoardToolsLauncher::m_uiScribeSetCurrentPenColor,
                                  0xFE33},
                      SStaticCase{"ScribeSetCurrentPenThickness",
                                  &CBoardToolsLauncher::m_uiScribeSetCurrentPenThickness, 0xE220},
                      SStaticCase{"ScribeSetUseBoardSDK", &CBoardToolsLauncher::m_uiScribeSetUseBoardSDK, 0xDBC9},
                      SStaticCase{"TolvanChangeSettings", &CBoardToolsLauncher::m_uiTolvanChangeSettings, 0xF625},
                      SStaticCase{"BrantelChangeSettings", &CBoardToolsLauncher::m_uiBrantelChangeSettings, 0xFF32},
                      SStaticCase{"GKCloseCollapsed", &CBoardToolsLauncher::m_uiGKCloseCollapsed, 0xF25A}),
    [](const ::testing::TestParamInfo<SStaticCase>& info) { return std::string(info.param.name); });

TEST(WindowsStyleSend, SendsNothingEvenToARunningServer) {
    standin::CCountingReceiver counter;
    CIPCServer server(Handle(1), &counter);
    ASSERT_TRUE(server.IsServing());
    EXPECT_EQ(SendMessage(Handle(1), 16, 0, 0), 0);
    EXPECT_EQ(SendMessage(nullptr, 16, 0, 0), 0);
    unsigned long result = 0x5A5A;
    EXPECT_EQ(SendMessageTimeout(Handle(1), 16, 1, 2, 0, 1000, &result), 0);
    EXPECT_EQ(result, 0x5A5Au);
    // A post over the same server does arrive, so the sends above had a target.
    ASSERT_TRUE(CIPCClient::SendMessage(Handle(1), 16, nullptr, 0));
    EXPECT_EQ(counter.m_iCount.load(), 1);
}

// ---------------------------------------------------------------- FindWindow

class RunningTool : public ::testing::Test {
protected:
    // Runs the stand-in as dir/name until the test ends.
    void Run(const std::string& name) {
        const std::string path = standin::CopyAs(testenv::MakeTempDir("tools"), name);
        m_Tools.emplace_back(new standin::CStandIn(path, {"--some", "argument"}, {}));
        ASSERT_TRUE(m_Tools.back()->WaitForFile("rec"));
    }
    std::vector<std::unique_ptr<standin::CStandIn>> m_Tools;
};

TEST_F(RunningTool, FoundByItsElfExecutable) {
    EXPECT_EQ(FindWindow(L"Aligner"), nullptr);
    Run("Aligner_elf");
    EXPECT_EQ(FindWindow(L"Aligner"), Handle(1));
    EXPECT_EQ(FindWindow(L"Aligner", L"any title"), Handle(1));
    EXPECT_TRUE(isRunning("Ali gner"));  // blanks are removed
    EXPECT_EQ(FindWindow(L"aligner"), nullptr);  // case-sensitive
    EXPECT_EQ(FindWindow(L"Align"), nullptr);    // "Align_elf" is not in the listing
    EXPECT_EQ(FindWindow(nullptr), nullptr);
    EXPECT_EQ(FindWindow(nullptr, L"Aligner"), nullptr);
    EXPECT_FALSE(isRunning("   "));
}

TEST_F(RunningTool, NameWithoutElfDoesNotCount) {
    Run("ReckonerUniqueClass");
    EXPECT_EQ(FindWindow(L"ReckonerUniqueClass"), nullptr);
    Run("ReckonerUniqueClass_elf");
    EXPECT_EQ(FindWindow(L"ReckonerUniqueClass"), Handle(1));
}

}  // namespace
