// Bridges between the portability strings and QString.
#pragma once

#include <QString>

#include "CAtlString.h"

// QString::fromUcs4 over the characters before the first 0 character.
QString AtlString2QString(const CAtlString& str);
// One character per code point (a surrogate pair becomes one character).
CAtlString QString2AtlString(const QString& qs);
// UTF-8 bytes of the text.
CAtlStringA QString2AtlStringA(const QString& qs);
