// Identification of this build. The "[:" and ":]" brackets let the texts be
// found in the delivered executable.
#pragma once

// "[:ORNEX Technologies <four-part version>:]"
extern const char BUILD_ID[];
// The four-part version, e.g. "12.17.557.0".
extern const char BUILD_ID_NUM[];
// The two-part version, e.g. "12.17".
extern const char APP_VERSION[];

// "[:built <time> <date>:]", e.g. "[:built 20:50:21 Jan 13 2025:]".
const char* buildString();
// "<time> <date>", e.g. "20:50:21 Jan 13 2025".
const char* buildDate();
// BUILD_ID.
const char* buildVersion();
// BUILD_ID_NUM.
const char* buildVersionNumber();
// APP_VERSION.
const char* applicationVersion();
