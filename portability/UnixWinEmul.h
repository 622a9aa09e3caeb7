// Where the running executable lives, and the build's version.
#pragma once

#include "CAtlString.h"

class CAppPathUtils {
public:
    // The running executable's path (from /proc/self/exe); when that cannot be
    // read, the command line as the process listing shows it, arguments
    // included.
    static CAtlString GetAppPath();
    // The text after the last '/' of GetAppPath (all of it without a '/').
    static CAtlString GetAppName();
    // GetAppName without its last '.' and what follows.
    static CAtlString GetAppNameMinusExtension();
    // The text before the last '/' of GetAppPath; without a '/', the folder of
    // the program that "PATH" resolves the name to; empty when neither helps.
    static CAtlString GetAppDirectory();
    // high = major x 65536 + minor, low = build x 65536 + revision, from
    // buildVersionNumber.
    static void GetAppVersion(unsigned long& high, unsigned long& low);
    // GetAppVersion as "major.minor.build.revision".
    static CAtlString GetAppVersionString();

    // GetAppVersion of the given four-part version text (missing parts 0).
    static void ParseAppVersion(const char* version, unsigned long& high, unsigned long& low);
};
