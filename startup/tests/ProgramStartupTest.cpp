// The programs' platform choice, in a peer program on an X server of this
// test (Xvfb): with nothing chosen, a translucent window on xcb maps no
// graphics driver and the variable is gone from the environment the
// program's children inherit; a user's own choice stands.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "ProcessMaps.h"
#include "TestEnv.h"

namespace {

testenv::XvfbEnvironment* const xServer_G = testenv::AddXvfbEnvironment("640x480x24");

struct SCase {
    const char* name;
    const char* chosen;       // QT_XCB_GL_INTEGRATION at the start; null: unset
    const char* environment;  // what the program's environment holds once its application exists
    bool window;              // the peer shows its window, and no driver may be mapped then
};
void PrintTo(const SCase& c, std::ostream* os) { *os << c.name; }

// A GL integration the user chose is theirs: the peer shows no window then,
// so no driver is loaded into a test program.
const SCase kCases[] = {
    {"NothingChosen", nullptr, "unset", true},
    {"EmptyIsNothingChosen", "", "unset", true},
    {"TheUsersNoneStands", "none", "none", true},
    {"TheUsersGlxStands", "xcb_glx", "xcb_glx", false},
};

class PlatformChoice : public ::testing::TestWithParam<SCase> {};

TEST_P(PlatformChoice, OnXcb) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(xServer_G->Display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("QT_XCB_GL_INTEGRATION");
    if (GetParam().chosen) env.insert("QT_XCB_GL_INTEGRATION", GetParam().chosen);
    QProcess peer;
    peer.setProcessEnvironment(env);
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(PLATFORM_PEER, GetParam().window ? QStringList() : QStringList{"environment-only"});
    ASSERT_TRUE(peer.waitForStarted(10000));
    QByteArray out;
    const QByteArray last = GetParam().window ? "shown\n" : "\n";
    while (!out.contains(last) && peer.waitForReadyRead(20000)) out += peer.readAllStandardOutput();
    EXPECT_TRUE(out.contains(QByteArray("environment=") + GetParam().environment + "\n")) << out.constData();
    if (GetParam().window) {
        ASSERT_TRUE(out.contains("shown\n")) << "the window was not exposed; output: " << out.constData();
        const pid_t pid = static_cast<pid_t>(peer.processId());
        ASSERT_TRUE(testenv::Mapped(pid, "libqxcb.so")) << "the peer did not run on xcb";
        std::string drivers;
        for (const std::string& d : testenv::MappedGraphicsDrivers(pid)) drivers += d + "\n";
        EXPECT_EQ(drivers, "");
    }
    peer.closeWriteChannel();
    EXPECT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformChoice, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

}  // namespace
