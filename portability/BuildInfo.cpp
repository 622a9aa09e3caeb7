/*
 * Joins version and build-time texts from adjacent string literals at compile time; the functions
 * return pointers to static arrays, which callers must not free.
 */
#include "BuildInfo.h"

#include "BuildVersion.h"

// External linkage comes from the extern declarations in BuildInfo.h; a namespace-scope const
// would otherwise be local to this unit.
const char BUILD_ID[] = "[:ORNEX Technologies " SUITE_VERSION_FOUR_PART ":]";
const char BUILD_ID_NUM[] = SUITE_VERSION_FOUR_PART;
const char APP_VERSION[] = SUITE_VERSION_TWO_PART;

namespace {
const char kBuildString[] = "[:built " __TIME__ " " __DATE__ ":]";
const char kBuildDate[] = __TIME__ " " __DATE__;
}  // namespace

const char* buildString() { return kBuildString; }
const char* buildDate() { return kBuildDate; }
const char* buildVersion() { return BUILD_ID; }
const char* buildVersionNumber() { return BUILD_ID_NUM; }
const char* applicationVersion() { return APP_VERSION; }
