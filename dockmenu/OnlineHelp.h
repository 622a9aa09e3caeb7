// The tray menu's Help command: opens the maker's online help, reached
// through a redirect service that takes language, product, version and an
// optional page, in the desktop's default handler for web addresses.
#pragma once

#include <QString>

#include "CAtlString.h"

// Base address of the redirect service when no setting overrides it.
extern const char* const kOnlineHelpDefaultBaseAddress;
// Machine-wide setting that may override it (only https:// is accepted).
extern const wchar_t* const kOnlineHelpSettingKey;
extern const wchar_t* const kOnlineHelpSettingValue;

// The base address in use: the setting when it is an https:// address,
// else the default.
QString GetOnlineHelpBaseAddress();

// The full help address: base, then lang, project, version, system and,
// for a non-empty context, the context cut before its first ".htm" (when
// that is not at its start). Every byte of a value's UTF-8 form outside the
// unreserved set (letters, digits, "-._~") is percent-encoded.
QString BuildOnlineHelpAddress(CAtlString context, CAtlString project, CAtlString version, CAtlString locale);

// Each form forwards to the next longer one with the defaults: project
// "product-drivers", version "12", the user's current locale code. Returns 0
// when the opener was started, -1 otherwise.
int DisplayOnlineHelp();
int DisplayOnlineHelp(CAtlString context);
int DisplayOnlineHelp(CAtlString context, CAtlString project);
int DisplayOnlineHelp(CAtlString context, CAtlString project, CAtlString version);
int DisplayOnlineHelp(CAtlString context, CAtlString project, CAtlString version, CAtlString locale);
