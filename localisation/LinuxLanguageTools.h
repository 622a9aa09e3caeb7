// Language ids, locale codes and the language list file "languages.xml".
//
// A language id is a Windows-style locale id written as hexadecimal text in
// the list file ("0409"); a locale code ("en_US", "de") names the language's
// folder of string tables. Every lookup reads "languages.xml" in the working
// directory first and the master file (GetMasterLanguagesXMLFile) second.
#pragma once

#include "CAtlArray.h"
#include "CAtlString.h"
#include "WinBase.h"

// One row of a language list.
struct LANG_INFO {
    DWORD dwLangID;          // language id
    bool bInstalled;         // the languages folder holds "<code>.xml"
    CAtlString csNativeName; // the language's own name for it
    CAtlString csCode;       // locale code
};

typedef CAtlArray<LANG_INFO, CElementTraits<LANG_INFO> > LANG_INFO_ARRAY;

class CLanguageTools {
public:
    // Folder whose "languages.xml" replaces the master file while not empty.
    static CAtlString& GetOverridePath();
    static void OverrideLanguagesXMLPath(CAtlString folder);
    static void ResetOverrideLanguagesXMLPath();

    // The master languages.xml: the override, else the first existing one of
    // the folders named by the install settings; "" when none exists.
    static CAtlString GetMasterLanguagesXMLFile();

    // The wanted attribute of the last row whose key attribute equals `key`
    // (ignoring case); `key` itself when no row matches or no file loads.
    static CAtlString GetAttributeFromLanguagesXML(const CAtlString& key, const char* keyAttribute,
                                                   const char* wantedAttribute);
    // The same, keyed by "ID" with the id formatted as four upper-case digits.
    static CAtlString GetAttributeFromLanguagesXML(unsigned id, const char* wantedAttribute);

    static CAtlString GetLocaleName(unsigned id);      // "Code", or the id's "%.4X" text
    static CAtlString GetLangDescription(unsigned id); // "NativeName"
    static CAtlString GetLangCode(CAtlString idText);  // id text padded to 4 digits -> "Code"

    // Hexadecimal digits only; any other character, or an empty text, gives 0.
    static unsigned AsciiHexToLangID(const wchar_t* text);
    static unsigned GetLangId(CAtlString idText);

    // Appends every language listed in "<folder>/Languages/languages.xml".
    static void GetORNEXLanguageList(const wchar_t* folder, LANG_INFO_ARRAY* languages);
    // Replaces the array's content with English (US) followed by the
    // installed languages of the folder; returns the count, -1 without array.
    static int GetInstalledLanguages(const wchar_t* folder, LANG_INFO_ARRAY* languages);

    // The user's language id for the board software (or the lesson
    // application), else the desktop's, else 4105.
    static unsigned GetSystemLanguageID();
};
