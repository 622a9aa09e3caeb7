// A test entry of the notification program's sources: one bubble with every
// default (classic style, "Message Text", 5 s) in an event loop of its own.
// No program of the suite uses it. It returns when the bubble has faded out
// and closed.
#include <QApplication>

#include "GenericBubble.h"
#include "ProgramStartup.h"

int main_test1(int argc, char** argv) {
    PrepareQtPlatform();
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(pingbell);
    CGenericBubble bubble(eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    // A tool-tip window does not end the event loop when it closes; this one does.
    bubble.setAttribute(Qt::WA_QuitOnClose, true);
    return QApplication::exec();
}

int main(int argc, char** argv) { return main_test1(argc, argv); }
