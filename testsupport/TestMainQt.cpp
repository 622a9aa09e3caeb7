// Test main for binaries that use Qt: the environment is made private first,
// then both QSettings scopes are pointed at folders below it (the system
// scope must never reach /etc/xdg, which is writable when tests run as root),
// and one QApplication lives for the whole run. After every test the
// process-wide state a test may leave is put back (ProcessWideReset.h).
#include <gmock/gmock.h>

#include <QApplication>
#include <QSettings>

#include "ProcessWideReset.h"
#include "ProgramStartup.h"
#include "TestEnv.h"

// Qt's offscreen platform plugin does not free its screen objects when the
// application ends; without this LeakSanitizer fails every Qt test binary.
extern "C" const char* __lsan_default_suppressions() { return "leak:libqoffscreen.so\n"; }

int main(int argc, char** argv) {
    testenv::InitProcessEnvironment();
    const QString user = QString::fromStdString(testenv::MakeTempDir("qsettings-user"));
    const QString system = QString::fromStdString(testenv::MakeTempDir("qsettings-system"));
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(f, QSettings::UserScope, user);
        QSettings::setPath(f, QSettings::SystemScope, system);
    }
    qputenv("SUITE_TEST_SYSTEM_SETTINGS", system.toUtf8());
    qputenv("SUITE_TEST_USER_SETTINGS", user.toUtf8());
    // Listing the tests (CTest's discovery) runs without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int result;
    {
        // As the programs do: no graphics driver the tests never use.
        PrepareQtPlatform();
        QApplication app(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        testenv::AddProcessWideReset();
        result = RUN_ALL_TESTS();
    }
    // After the application is gone: it may still write its settings.
    testenv::RemoveProcessEnvironment(result != 0);
    return result;
}
