// Text from outside the program (the board service, /proc, the host name,
// the environment, settings) goes into the report only through this escape:
// the report writer passes cell and caption texts through unchanged.
#pragma once

#include "CAtlString.h"

// '&', '<', '>', '"' and '\'' as character references; everything else as it is.
CAtlString EscapeReportText(const CAtlString& text);
