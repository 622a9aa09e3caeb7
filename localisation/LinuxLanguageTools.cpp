// Debian's TinyXML is built with TIXML_USE_STL; the headers must agree.
#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include "LinuxLanguageTools.h"

#include <tinyxml.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LanguageCodeShape.h"
#include "LanguagesXmlParse.h"
#include "OXLocale.h"
#include "Preference.h"
#include "SettingsFiles.h"
#include "ornexfileutils.h"
#include "utf8utils.h"

namespace {

// Domain name handed to the preference lookup for the install folders.
const wchar_t* const kRegistryDomain = L"com.ornexsoft.Registry";

QByteArray Utf8(const CAtlString& text) { return QString(text).toUtf8(); }

CAtlString WideFromUtf8(const char* text) {
    return MakeWideStringFromUTF8String(CAtlStringA(text ? text : ""));
}

// TinyXML returns a null pointer for an absent attribute. The empty string lets callers compare or
// scan the result without a null check, and it also means that a row without the key attribute
// equals an empty key.
const char* AttributeOrEmpty(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// Both sides are decoded from UTF-8 before the comparison, so case is ignored for letters outside
// ASCII too, and an id written "040a" equals "040A".
bool EqualNoCase(const char* a, const QByteArray& b) {
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// The error code is dropped, so callers can judge the setting by its text alone.
CAtlString InstallFolderSetting(const wchar_t* keyPath, const wchar_t* valueName) {
    unsigned long error = 0;
    return GetPreferenceString(0, CAtlString(keyPath), CAtlString(valueName), CAtlString(), &error,
                               CAtlString(kRegistryDomain));
}

}  // namespace

// The function-local static is built on first use, so the path can be set before other statics are
// ready. The reference gives direct access to the one value that the override and reset methods
// change.
CAtlString& CLanguageTools::GetOverridePath() {
    static CAtlString s_overridePath;
    return s_overridePath;
}

void CLanguageTools::OverrideLanguagesXMLPath(CAtlString folder) { GetOverridePath() = folder; }

void CLanguageTools::ResetOverrideLanguagesXMLPath() { GetOverridePath().Empty(); }

CAtlString CLanguageTools::GetMasterLanguagesXMLFile() {
    const CAtlString& overridePath = GetOverridePath();
    // The override is returned without a test that the file exists. A wrong folder therefore makes
    // the later load fail; it does not lead back to the install folders.
    if (!overridePath.IsEmpty()) return overridePath + L"/languages.xml";

    static const struct {
        const wchar_t* keyPath;
        const wchar_t* valueName;
    } kFolders[] = {
        {L"Software\\ORNEX Technologies\\Language Setup", L"Path"},
        {L"Software\\ORNEX Technologies\\Jotpad Software\\Install Information", L"JotpadExePath"},
        {L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information", L"Drivers Directory"},
    };
    // Table order is priority order. A setting that names a folder without the file is passed over
    // and the next one is tried.
    for (const auto& folder : kFolders) {
        CAtlString candidate = InstallFolderSetting(folder.keyPath, folder.valueName) + L"/Languages/languages.xml";
        if (COrnexFilePath(candidate).FileExists()) return candidate;
    }
    return CAtlString();
}

CAtlString CLanguageTools::GetAttributeFromLanguagesXML(const CAtlString& key, const char* keyAttribute,
                                                        const char* wantedAttribute) {
    try {
        TiXmlDocument workingDirFile;
        TiXmlDocument masterFile;
        // Both documents live until the function returns, so the pointers to their elements stay
        // valid whichever one is used.
        TiXmlDocument* doc = &workingDirFile;
        // The choice is made by loading, not by content: once the working directory's file loads,
        // the master is not asked, even when the key has no row there.
        if (!localisation::LoadLanguagesXml("languages.xml", &workingDirFile, TIXML_ENCODING_UTF8)) {
            const CAtlString master = GetMasterLanguagesXMLFile();
            if (master.IsEmpty() ||
                !localisation::LoadLanguagesXml(Utf8(master).constData(), &masterFile, TIXML_ENCODING_UTF8))
                return key;
            doc = &masterFile;
        }
        const TiXmlElement* root = doc->RootElement();
        if (!root) return key;

        // Every matching row replaces the result: the last one wins.
        CAtlString result = key;
        const QByteArray keyUtf8 = Utf8(key);
        for (const TiXmlElement* row = root->FirstChildElement(); row; row = row->NextSiblingElement()) {
            if (!EqualNoCase(AttributeOrEmpty(row, keyAttribute), keyUtf8)) continue;
            if (!localisation::RowCodeAcceptable(AttributeOrEmpty(row, "Code"), keyAttribute, wantedAttribute))
                continue;
            // A matching row without the wanted attribute sets the result to an empty string, not
            // back to the key. A row skipped above leaves an earlier match in place.
            result = WideFromUtf8(AttributeOrEmpty(row, wantedAttribute));
        }
        return result;
    } catch (...) {
        return key;
    }
}

CAtlString CLanguageTools::GetAttributeFromLanguagesXML(unsigned id, const char* wantedAttribute) {
    CAtlString idText;
    // The precision is a minimum width: 1033 becomes "0409" and 4105 becomes "1009", while an id
    // above FFFF keeps its extra digits.
    idText.Format(L"%.4X", id);
    return GetAttributeFromLanguagesXML(idText, "ID", wantedAttribute);
}

CAtlString CLanguageTools::GetLocaleName(unsigned id) { return GetAttributeFromLanguagesXML(id, "Code"); }

CAtlString CLanguageTools::GetLangDescription(unsigned id) {
    return GetAttributeFromLanguagesXML(id, "NativeName");
}

// Short ids are padded because rows are matched as text, not as numbers: "409" becomes "0409".
// Text of four or more characters is left as it is, and an empty one becomes "0000".
CAtlString CLanguageTools::GetLangCode(CAtlString idText) {
    while (idText.GetLength() < 4) idText.Insert(0, L'0');
    return GetAttributeFromLanguagesXML(idText, "ID", "Code");
}

unsigned CLanguageTools::AsciiHexToLangID(const wchar_t* text) {
    if (!text) return 0;
    unsigned value = 0;
    for (const wchar_t* p = text; *p; ++p) {
        unsigned digit;
        if (*p >= L'0' && *p <= L'9')
            digit = static_cast<unsigned>(*p - L'0');
        else if (*p >= L'A' && *p <= L'F')
            digit = static_cast<unsigned>(*p - L'A' + 10);
        else if (*p >= L'a' && *p <= L'f')
            digit = static_cast<unsigned>(*p - L'a' + 10);
        else
            return 0;
        // For "0409" the value runs 0, 4, 64, 1033. There is no overflow check, so digits beyond
        // the width of unsigned push the leading ones out.
        value = value * 16 + digit;
    }
    return value;
}

unsigned CLanguageTools::GetLangId(CAtlString idText) { return AsciiHexToLangID(idText); }

// Entries are added behind what the array already holds. With a null array the file is still read,
// but each row is skipped.
void CLanguageTools::GetORNEXLanguageList(const wchar_t* folder, LANG_INFO_ARRAY* languages) {
    const CAtlString base(folder);
    const COrnexFilePath listFile(base + L"\\Languages\\" + L"languages.xml");
    if (!listFile.FileExists()) return;
    try {
        std::string text;
        localisation::ReadLanguagesXmlFile(Utf8(listFile.GetFilePathString()).constData(), text);

        // This switch is static in TinyXML, so it stays in force for documents parsed later in the
        // process.
        TiXmlBase::SetCondenseWhiteSpace(true);
        TiXmlDocument doc;
        localisation::ParseLanguagesXml(text, &doc, TIXML_DEFAULT_ENCODING);
        const TiXmlElement* root = doc.RootElement();
        if (!root) return;

        const COrnexDirectoryPath languagesFolder(base + L"/Languages");
        for (const TiXmlElement* row = root->FirstChildElement(); row; row = row->NextSiblingElement()) {
            unsigned id = 0;
            // The scan stops at the first character that is not a hexadecimal digit, so trailing
            // text is ignored. An absent or unreadable id becomes 0, which drops the row below.
            if (std::sscanf(AttributeOrEmpty(row, "ID"), "%x", &id) != 1) id = 0;
            const char* code = AttributeOrEmpty(row, "Code");
            if (id == 0 || !languages) continue;
            // The code becomes a file name below the languages folder.
            if (!localisation::IsLanguageCodeShaped(code)) continue;

            LANG_INFO info;
            info.dwLangID = id;
            info.csCode = WideFromUtf8(code);
            info.bInstalled = languagesFolder.CreateFilePath(info.csCode + L".xml").FileExists();
            // The name is looked up again by id, in the working directory's file or the master, so
            // it need not come from the row being read. Without a match there it is the id text,
            // such as "0409".
            info.csNativeName = GetLangDescription(id);
            languages->Add(info);
        }
    } catch (...) {
        // The list keeps what was appended so far.
    }
}

int CLanguageTools::GetInstalledLanguages(const wchar_t* folder, LANG_INFO_ARRAY* languages) {
    if (!languages) return -1;
    // The full list goes into a local array first, so that rows that are not installed can be left
    // out of the caller's array.
    LANG_INFO_ARRAY all;
    GetORNEXLanguageList(folder, &all);
    languages->RemoveAll();

    LANG_INFO english;
    // 4105 is hexadecimal 1009, the same id GetSystemLanguageID falls back to. This entry is added
    // without looking for a file, so a successful call returns at least 1.
    english.dwLangID = 4105;
    english.bInstalled = true;
    english.csNativeName = L"English(US)";
    english.csCode = L"en_US";
    languages->Add(english);
    for (size_t i = 0; i < all.GetCount(); ++i) {
        if (all[i].bInstalled) languages->Add(all[i]);
    }
    return static_cast<int>(languages->GetCount());
}

// Sources are tried in order: the user's setting, the KDE language, the system locale. Each later
// one is read only while the id text is still empty.
unsigned CLanguageTools::GetSystemLanguageID() {
    // The group decides whose language setting is read. The project name counts only if
    // OXLocale::SetProjectName ran before this call.
    CAtlString group = L"ORNEX Board";
    const QString application = QCoreApplication::applicationName();
    if (OXLocale::GetProjectName() == QLatin1String("Jotpad") || application == QLatin1String("ORNEX Jotpad") ||
        application == QLatin1String("jotpad"))
        group = L"Jotpad";

    unsigned long error = 0;
    CAtlString idText = GetPreferenceStringFromLanguageSetup(1, group, L"LanguageID", CAtlString(), &error);

    if (idText.IsEmpty() && std::getenv("KDE_FULL_SESSION")) {
        const QString kdeGlobals = QString::fromLocal8Bit(qgetenv("HOME")) + "/.kde/share/config/kdeglobals";
        const QString languages = IsUsableSettingsFile(kdeGlobals)
                                      ? QSettings(kdeGlobals, QSettings::IniFormat).value("Locale/Language").toString()
                                      : QString();
        if (!languages.isEmpty()) {
            // KDE stores a colon-separated list in order of preference: from "de:en_US" the code
            // "de" is taken and turned into the ID of its row.
            const QString code = languages.split(':').first();
            idText = GetAttributeFromLanguagesXML(CAtlString(code), "Code", "ID");
        }
    }
    if (idText.IsEmpty()) {
        QString code;
        GetSystemLocale(code);
        idText = GetAttributeFromLanguagesXML(CAtlString(code), "Code", "ID");
    }

    bool ok = false;
    // The whole text must be a hexadecimal number that fits an int: "0409" gives 1033. Empty text,
    // zero, a negative number or a larger value ends in 4105.
    int id = QString(idText).toInt(&ok, 16);
    if (!ok || id < 1) id = 4105;
    return static_cast<unsigned>(id);
}
