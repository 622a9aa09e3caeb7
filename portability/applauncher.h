// Opening a web page, a PDF file or a calculator with what the desktop offers.
//
// Programs are started with argument vectors, never through a shell. The
// desktop openers (kfmclient, gnome-www-browser, gnome-open) are waited for
// up to 30 s; one still running then counts as opened and is left running.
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

namespace testseam {
// How long the desktop openers wait for their program (30000 ms in production).
void SetOpenerWaitTimeout(int milliseconds);
}  // namespace testseam
