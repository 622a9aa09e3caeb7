// Process checks of Casefile's start-up.
#pragma once

#include "CAtlString.h"

class CVXDiagUtils {
public:
    virtual ~CVXDiagUtils();
    // True when more than one process of that name runs (this one counts
    // itself); the title plays no part.
    static bool isApplicationRunning(const CAtlString& name, const CAtlString& title);
};
