// What every program of the suite (and every test program that makes a Qt
// application object) does before its application object exists.
#pragma once

// Turns Qt's xcb OpenGL integration off, unless the environment already
// chooses one (a user's own QT_XCB_GL_INTEGRATION stands). Nothing in the
// suite draws with OpenGL, but Qt's xcb plug-in loads its GLX integration at
// the first window, and with Mesa installed that maps the software renderer
// (libGLX_mesa, swrast_dri.so, libLLVM: about 50 MB) into every program.
// The choice is made through the environment, which Qt reads lazily; once
// the application object exists the choice is fixed and the variable is
// taken out of the environment again, so the tools and browsers the
// programs start inherit the user's environment unchanged.
//
// It also stands between Qt and the user while the application object
// starts its platform plug-in: a plug-in that loads and then cannot start
// (no device, no compositor, no EGL display) ends in Qt with a fatal message
// and an abort. The program prints one line instead, naming the platform
// (and the plug-in's reason when it gives one), and exits with 1. Qt's other
// messages of that moment are held back and handed on, in their order, once
// the plug-in has started. A plug-in that starts and gives the application
// no screen (linuxfb without a frame buffer) ends the same way, in one line
// naming the platform, before any window is asked for.
void PrepareQtPlatform();

// For a program whose window is a tray icon: call before PrepareQtPlatform.
// Only a window system's platform has a system tray: on X (xcb) the icon
// docks once a tray is there, which may come after the program (Qt waits for
// it), and Wayland's platforms offer the desktop's status notifier. On any
// other (minimal, offscreen, linuxfb, eglfs, vnc, ...) the icon would show
// nowhere, and where the platform has no native interface (minimal) Qt's
// tray icon crashes as it is made. Once such a platform has started, the
// program prints one line naming it ("<program>: the Qt platform \"minimal\"
// has no system tray") and exits with 1, as for a platform without a screen.
void RequireSystemTray();
