// Conversions between wide strings and narrow strings through the code-page
// functions: they convert in the encoding of the process's current C locale,
// so they are UTF-8 conversions in a UTF-8 locale. A failed conversion gives
// an empty string.
#pragma once

#include "CAtlString.h"
#include "CAtlStringA.h"

CAtlStringA MakeUTF8StringFromUnicodeString(const CAtlString& text);
CAtlString MakeWideStringFromUTF8String(const CAtlStringA& text);
CAtlString MakeWideStringFromASCIIString(const CAtlStringA& text);
