// Process checks of Casefile's start-up.
#pragma once

#include "CAtlString.h"

class CVXDiagUtils {
public:
    virtual ~CVXDiagUtils();
    // True when more than one process of that name runs (this one counts
    // itself); the title plays no part.
    static bool isApplicationRunning(const CAtlString& name, const CAtlString& title);
    // Takes this process out of that count for every later start: its name
    // in the process list becomes kEndingProcessName, which holds no
    // program's name. For a process that has handed its work and its single
    // instance on and only ends now: a start meanwhile runs as the one
    // instance it is, not as a second one.
    static void leaveApplicationCount();
    static const char* const kEndingProcessName;
};
