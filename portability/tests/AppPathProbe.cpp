// Prints what CAppPathUtils reports for this process, one value a line:
// path, directory, name. With "--listing" the path comes from the process
// listing instead of /proc/self/exe.
#include <QString>

#include <cstdio>
#include <cstring>

#include "UnixWinEmul.h"
#include "UnixWinEmulTesting.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--listing") == 0) UnixWinEmulTesting::SetAppPathFromProcSelfExe(false);
    }
    const QByteArray path = QString(CAppPathUtils::GetAppPath()).toUtf8();
    const QByteArray dir = QString(CAppPathUtils::GetAppDirectory()).toUtf8();
    const QByteArray name = QString(CAppPathUtils::GetAppName()).toUtf8();
    printf("%s\n%s\n%s\n", path.constData(), dir.constData(), name.constData());
    return 0;
}
