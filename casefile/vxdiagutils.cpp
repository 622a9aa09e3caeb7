#include "vxdiagutils.h"

#include "CAtlStringA.h"
#include "Process.h"

#include <sys/prctl.h>

CVXDiagUtils::~CVXDiagUtils() = default;

bool CVXDiagUtils::isApplicationRunning(const CAtlString& name, const CAtlString&) {
    const CAtlStringA narrow(name.GetString());
    return GetProcessInstanceCount(narrow.GetString()) > 1;
}

// At most 15 characters: the kernel keeps no more of a process name.
const char* const CVXDiagUtils::kEndingProcessName = "casefile-ending";

void CVXDiagUtils::leaveApplicationCount() {
    // The process list shows the name of the process's first thread, the
    // one that runs main and calls this.
    prctl(PR_SET_NAME, kEndingProcessName, 0, 0, 0);
}
