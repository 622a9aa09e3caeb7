/*
 * Forwards each conversion to the string classes' own QString operator or constructors.
 */
#include "stringUtils.h"

QString AtlString2QString(const CAtlString& str) { return static_cast<QString>(str); }

CAtlString QString2AtlString(const QString& qs) { return CAtlString(qs); }

CAtlStringA QString2AtlStringA(const QString& qs) { return CAtlStringA(qs); }
