// Exception classes, the error log and the debug tracer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DebugTracer.h"
#include "ErrorLog.h"
#include "ExceptionBase.h"

namespace {

// Keeps a std::string copy of each text, so a later check does not depend on how long the caller's
// pointer stays valid. There is no lock, as the tests here log from a single thread.
class CCapturingLogger : public CErrorLoggerIntf {
public:
    std::vector<std::string> m_Texts;
    void WriteErrorText(const char* text) override { m_Texts.emplace_back(text); }
};

// Installs a capturing logger for the test and removes it afterwards.
class LoggedTest : public ::testing::Test {
protected:
    CCapturingLogger m_Logger;
    // The log is given the address of a fixture member. TearDown has to take it out again before
    // the fixture is destroyed, or the next LogError would write through a dangling pointer.
    void SetUp() override { SetErrorLogger(&m_Logger); }
    void TearDown() override { SetErrorLogger(nullptr); }
};

struct ExceptionCase {
    const char* name;
    // Sets errno itself, right before the throw, so nothing the test framework does in between can
    // change the value that the constructor reads.
    std::function<void()> thrower;
    EXCEPTION_TYPE type;
    int code;
    // What the description is: none, "Unknown error", or the C library's
    // text for the code (compared with strerror, which depends on the C
    // library and its locale).
    enum { NONE, UNKNOWN, SYSTEM } description;
};
void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }

// A NONE case also gets "Unknown error" from here, so the caller has to look at the description
// kind before it uses this text.
std::string ExpectedDescription(const ExceptionCase& c) {
    return c.description == ExceptionCase::SYSTEM ? std::string(std::strerror(c.code)) : std::string("Unknown error");
}

// Widens byte by byte, which matches the wide description as long as the text is plain ASCII.
std::wstring Widened(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The rows with an explicit code for the system and socket classes set errno to 0 first, so the
// expected code can come from the argument alone. A socket exception built from errno counts as a
// system error with a system text; built with a code, it is a socket error with no description.
const ExceptionCase kExceptionCases[] = {
    {"SystemFromErrno", [] { errno = EACCES; throw CSystemException(); }, ET_SYSTEM_ERROR, EACCES,
     ExceptionCase::SYSTEM},
    {"SystemWithCode", [] { errno = 0; throw CSystemException(ENOENT); }, ET_SYSTEM_ERROR, ENOENT,
     ExceptionCase::SYSTEM},
    {"SocketFromErrno", [] { errno = ECONNREFUSED; throw CSocketException(); }, ET_SYSTEM_ERROR, ECONNREFUSED,
     ExceptionCase::SYSTEM},
    {"SocketWithCode", [] { errno = 0; throw CSocketException(ECONNRESET); }, ET_SOCKET_ERROR, ECONNRESET,
     ExceptionCase::NONE},
    {"LibraryZero", [] { throw CSocketLibException(CExceptionBase::DEFAULT_ERROR_CODE); }, ET_LIBRARY_ERROR, 0,
     ExceptionCase::UNKNOWN},
    {"LibraryWithCode", [] { throw CSocketLibException(42); }, ET_LIBRARY_ERROR, 42, ExceptionCase::UNKNOWN},
};

class ExceptionTableTest : public ::testing::TestWithParam<ExceptionCase> {
protected:
    CCapturingLogger m_Logger;
    void SetUp() override { SetErrorLogger(&m_Logger); }
    void TearDown() override { SetErrorLogger(nullptr); }
};

}  // namespace

TEST_P(ExceptionTableTest, TypeCodeDescriptionsAndTrace)
{
    const ExceptionCase& c = GetParam();
    try {
        c.thrower();
        FAIL() << "nothing thrown";
    } catch (CExceptionBase& e) {
        EXPECT_EQ(e.GetExceptionType(), c.type);
        EXPECT_EQ(e.GetErrorCode(), c.code);

        const std::string expected = ExpectedDescription(c);
        // This pointer has to be checked before the wide description is asked for, because that
        // call makes it invalid.
        const char* a = e.GetErrorDescriptionA();
        if (c.description != ExceptionCase::NONE)
            EXPECT_STREQ(a, expected.c_str());
        else
            EXPECT_EQ(a, nullptr);

        const wchar_t* w = e.GetErrorDescriptionW();  // frees the multibyte one
        if (c.description != ExceptionCase::NONE)
            EXPECT_STREQ(w, Widened(expected).c_str());
        else
            EXPECT_EQ(w, nullptr);

        // The size check after this call also shows that fetching the two descriptions logged
        // nothing. For code 42 the expected text is "Exception (Error code = 42) : Unknown error"
        // and a newline.
        e.PrintDebugTrace();
        ASSERT_EQ(m_Logger.m_Texts.size(), 1u);
        EXPECT_EQ(m_Logger.m_Texts[0], "Exception (Error code = " + std::to_string(c.code) + ") : " +
                                           (c.description == ExceptionCase::NONE ? std::string("<null>") : expected) +
                                           "\n");

        // The second call finds the buffer already cleared and must be harmless; a double free
        // would show here.
        e.ClearDescriptionBuffer();
        e.ClearDescriptionBuffer();
    }
}

// The row name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllClasses, ExceptionTableTest, ::testing::ValuesIn(kExceptionCases),
                         [](const ::testing::TestParamInfo<ExceptionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ExceptionBaseTest, CopyTakesTypeAndCodeButNotDescription)
{
    CSystemException original(EACCES);
    const std::string text = std::strerror(EACCES);
    const char* description = original.GetErrorDescriptionA();
    ASSERT_STREQ(description, text.c_str());
    {
        // The inner scope destroys both copies before the original's description is read once more
        // at the end.
        CSystemException copy(original);
        EXPECT_EQ(copy.GetExceptionType(), ET_SYSTEM_ERROR);
        EXPECT_EQ(copy.GetErrorCode(), EACCES);
        const char* own = copy.GetErrorDescriptionA();
        // Both descriptions are alive at this point, so different addresses prove that the copy
        // made its own text and does not share the original's.
        EXPECT_NE(own, description);
        EXPECT_STREQ(own, text.c_str());

        // Starts with another type, another code and a wide description already made, so a value
        // that survives the assignment would show.
        CSocketLibException assigned(7);
        assigned.GetErrorDescriptionW();
        // The cast selects the base class assignment, since the two objects are of different
        // derived classes.
        static_cast<CExceptionBase&>(assigned) = original;
        EXPECT_EQ(assigned.GetExceptionType(), ET_SYSTEM_ERROR);
        EXPECT_EQ(assigned.GetErrorCode(), EACCES);
        EXPECT_STREQ(assigned.GetErrorDescriptionA(), text.c_str());
    }
    // The copies freed only their own descriptions.
    EXPECT_STREQ(description, text.c_str());
}

TEST(ErrorLogTest, WithoutLoggerNothingIsFormatted)
{
    SetErrorLogger(nullptr);
    // Formatting this argument would read through an invalid pointer.
    LogError("%s", reinterpret_cast<const char*>(16));

    // A logger that was installed and then removed must get nothing more; its list stays empty.
    CCapturingLogger logger;
    SetErrorLogger(&logger);
    SetErrorLogger(nullptr);
    LogError("dropped %d", 1);
    EXPECT_TRUE(logger.m_Texts.empty());
}

TEST_F(LoggedTest, LoggerReceivesFormattedText)
{
    // The first constant is itself the format string and takes -2 for its error number. The second
    // is passed through "%s" and has to arrive unchanged.
    LogError(ERRLOG_IOTHREAD_WAIT_FAILED, -2);
    LogError("%s", ERRLOG_LISTEN_UNKNOWN_EVENT);
    ASSERT_EQ(m_Logger.m_Texts.size(), 2u);
    EXPECT_EQ(m_Logger.m_Texts[0],
              "CSocketIOThread::Run(): Timed out or an error occured in CThreadBase::WaitForEvents "
              "(error -2).  Stopping thread.");
    EXPECT_EQ(m_Logger.m_Texts[1], "CServerListeningThread: Unknown event.  Stopping thread.");
}

TEST_F(LoggedTest, LongTextIsCutAndTerminated)
{
    // Of the 5000 characters the first 4095 arrive and the other 905 are dropped, with no second
    // text to report it.
    std::string text(5000, 'x');
    LogError("%s", text.c_str());
    ASSERT_EQ(m_Logger.m_Texts.size(), 1u);
    EXPECT_EQ(m_Logger.m_Texts[0], std::string(4095, 'x'));
}

TEST(DebugTracerTest, CountKeepsBufferAlive)
{
    // The counts below are absolute, so a start left open by an earlier test stops this one here.
    ASSERT_EQ(iDebugTracerRefCnt_G, 0);
    StartDebugTracer();
    char* buffer = pTraceBuffer_G;
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(pDebugTracerCS_G, nullptr);
    // A second start must raise the count without allocating again; otherwise the first buffer
    // would be lost.
    StartDebugTracer();
    EXPECT_EQ(iDebugTracerRefCnt_G, 2);
    EXPECT_EQ(pTraceBuffer_G, buffer);
    DebugTrace("ignored %d", 1);

    // The first end takes the count from 2 to 1 and frees nothing. The second reaches 0, which
    // frees the buffer and the lock and sets both pointers to null.
    EndDebugTracer();
    EXPECT_EQ(iDebugTracerRefCnt_G, 1);
    EXPECT_EQ(pTraceBuffer_G, buffer);
    EndDebugTracer();
    EXPECT_EQ(iDebugTracerRefCnt_G, 0);
    EXPECT_EQ(pTraceBuffer_G, nullptr);
    EXPECT_EQ(pDebugTracerCS_G, nullptr);
    // One end too many must leave the count at 0. At -1, the next start would bring it to 0 and
    // not to 1.
    EndDebugTracer();
    EXPECT_EQ(iDebugTracerRefCnt_G, 0);
}
