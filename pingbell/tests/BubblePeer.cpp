// The bubble peer: one low-nib bubble in a program of its own, so that a test
// watches it on the X server while nothing but the bubble's own event loop
// runs in its process. The argument is the bubble's time-out in seconds
// ("none": the bubble stays until the peer is ended).
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BubbleRecords.h"
#include "GenericBubble.h"
#include "ProgramStartup.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SECONDS|none\n", argv[0]);
        return 2;
    }
    const int timeOut = std::strcmp(argv[1], "none") == 0 ? kBubbleNoTimeOut : std::atoi(argv[1]);
    PrepareQtPlatform();
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(pingbell);
    CGenericBubble bubble(NibRecord(timeOut), eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    return QApplication::exec();
}
