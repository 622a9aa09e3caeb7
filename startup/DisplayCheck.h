// Whether a program can start on the Qt platform its windows would go to,
// asked before the Qt application is made: Qt's own answer to a platform
// plug-in it cannot load or a display it cannot open is an abort with a text
// about reinstalling the application, and its answer to an X server that
// accepts the connection and never answers is to wait for ever. Beside it,
// the display given on the command line is handed on to what the program
// starts.
#pragma once

#include <string>

// Goes through the platforms Qt will try, in Qt's order, as Qt does: the
// list given by "-platform", else by "QT_QPA_PLATFORM", else "wayland;xcb"
// in a Wayland session ("XDG_SESSION_TYPE") and "xcb" otherwise; entries
// are separated by ';', a plug-in's options follow ':'. The first entry
// whose plug-in is found in Qt's plug-in folders and loads, and, for xcb,
// whose X display (named by "-display", else by "DISPLAY"; an empty
// "-display" counts as not given, as it does for Qt) answers within 5 s, is
// the one Qt will use: the answer is true.
//
// Otherwise one line on standard error names the platform or the display
// ("<program>: cannot open display \":9\"", "<program>: cannot open
// display: DISPLAY is not set", "<program>: cannot load the Qt platform
// plug-in \"wayland\"", or, for a list, every entry's reason after
// "<program>: no platform of \"wayland;xcb\" can start: "), and the answer
// is false: the caller exits with 1. A display that accepts the connection
// and does not answer within 5 s ends the search at once (Qt would wait on
// it for ever).
bool CanOpenDisplay(int argc, char** argv);

// The display given by "-display" (as CanOpenDisplay reads it) becomes the
// process's DISPLAY, so that the tools and openers the program starts go to
// the display the program runs on; without the option, or with an empty one,
// the environment stays as it is. Call it first in main, before any thread
// exists.
void ExportDisplayOption(int argc, char** argv);

// The platform list Qt will be given, as the last CanOpenDisplay read it;
// before any call, as the environment gives it. Used to name the platform
// when a plug-in that loaded fails while Qt starts it.
std::string QtPlatformChoice();
