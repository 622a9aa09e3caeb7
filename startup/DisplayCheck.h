// Whether a program can reach the X display its windows would go to, asked
// before the Qt application is made: Qt's own answer to a missing display
// is an abort with a text about reinstalling the application.
#pragma once

// True when the windows go to no X display (another Qt platform is chosen
// by "-platform" or "QT_QPA_PLATFORM") or when the display named by
// "-display" or "DISPLAY" can be opened. Otherwise one line on standard
// error names the display ("<program>: cannot open display \":9\"", or that
// "DISPLAY" is not set), and the answer is false: the caller exits with 1.
bool CanOpenDisplay(int argc, char** argv);
