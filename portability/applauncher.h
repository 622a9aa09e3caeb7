// Opening a web page, a PDF file or a calculator with what the desktop offers.
//
// Programs are started with argument vectors, never through a shell. The
// desktop openers (kfmclient, gnome-www-browser, gnome-open) are waited for
// up to 30 s; one still running then counts as opened and is left running.
// The browser and PDF-viewer lists are tried in turn (LaunchOpener): one that
// ends with a failure within 3 s showed nothing, and the next is tried.
#pragma once

#include <QStringList>

#include "CAtlString.h"

// Desktop kinds reported by GetDesktopEnvironment.
enum {
    kDesktopNone = 0,
    kDesktopKDE = 1,
    kDesktopGnome = 2,
    kDesktopOther = 3
};

// The desktop kind from "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID" and
// "KDE_FULL_SESSION".
int GetDesktopEnvironment();

// Starts the first of programs found in the first folder of "PATH" that holds
// any of them, detached, with argument as its single argument (none when
// empty). True when one was started.
bool LaunchApp(const QStringList& programs, const CAtlString& argument);

// Starts the programs of the list as LaunchApp finds them, in that order
// (every folder of "PATH", not only the first), each with argument as its
// single argument (none when empty), until one counts as started: it still
// runs 3 s after its start (left running), or it ended with status 0 by
// then. One that cannot be started, or ends with another status or by a
// signal within that time, showed nothing: the next is tried. Each program
// is tried once: found again under another folder name of "PATH" (the same
// name, the same file by device and inode), it is skipped. False when none
// counted.
bool LaunchOpener(const QStringList& programs, const CAtlString& argument);

class CAppLauncher {
public:
    static bool OpenDefaultBrowser(const CAtlString& url);
    static bool OpenDefaultBrowserForHelp(const CAtlString& url);
    static bool OpenKDEBrowser(const CAtlString& url);
    static bool OpenGnomeBrowser(const CAtlString& url);
    static bool OpenOtherBrowser(const CAtlString& url);

    // False when no file exists at path.
    static bool OpenPDFViewer(const CAtlString& path);
    static bool OpenKDEPDF(const CAtlString& path);
    static bool OpenGnomePDF(const CAtlString& path);
    static bool OpenOtherPDF(const CAtlString& path);

    static bool OpenCalculator();
    static bool OpenKDECalculator();
    static bool OpenGnomeCalculator();
    static bool OpenOtherCalculator();
};
