#include "vxdiagutils.h"

#include "CAtlStringA.h"
#include "Process.h"

CVXDiagUtils::~CVXDiagUtils() = default;

bool CVXDiagUtils::isApplicationRunning(const CAtlString& name, const CAtlString&) {
    const CAtlStringA narrow(name.GetString());
    return GetProcessInstanceCount(narrow.GetString()) > 1;
}
