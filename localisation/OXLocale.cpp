// Debian's TinyXML is built with TIXML_USE_STL; the headers must agree.
#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include "OXLocale.h"

#include <tinyxml.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>

#include "LanguageCodeShape.h"
#include "LanguagesXmlParse.h"
#include "LinuxLanguageTools.h"
#include "ORNEXLanguageSettingsCache.h"
#include "Preference.h"
#include "SettingsFiles.h"

namespace {

const char* const kOrganisation = "ORNEX Technologies";
const char* const kLanguageSetup = "Language Setup";
const wchar_t* const kRegistryDomain = L"com.ornexsoft.Registry";

// Set through SetProjectName and read by CLanguageTools::GetSystemLanguageID to choose the
// settings group, so it has to be set before the language is first asked for.
QString g_projectName;
// While not empty, this code takes the place of the settings in GetLangCodeInLanguageSetup and in
// the bool form of GetCurrentLocaleDirName. The QString form does not look at it.
QString _overrideLocale;

const char* AttributeOrEmpty(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// Parses the user's "LanguageID" text; 0 when it is not a positive hex number.
unsigned ParseLanguageIdText(const QString& text) {
    // The text must be a number as a whole: "409x" gives 0, where AsciiHexToLangID below would
    // keep the leading digits.
    bool ok = false;
    const unsigned id = text.toUInt(&ok, 16);
    return ok ? id : 0;
}

// Anything but "1" means left to right. That covers a code without a row, a row without the
// attribute, and the case where no file loads and the lookup hands back the code itself.
void ApplyLayoutDirection(QApplication& application, const QString& code) {
    const bool rightToLeft =
        oxlocale_detail::GetAttributeFromLanguagesXML(code, "Code", "RightToLeft") == QLatin1String("1");
    application.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

}  // namespace

// Qt keeps a pointer to an installed translator and does not own it, so the object must outlive
// its use. Each InstallTranslator call loads into this same object.
QStringsTranslator OXLocale::m_translator;

// ---------------------------------------------------------------------------
// Lookups of this file.

namespace oxlocale_detail {

// These folders come from the system-wide settings. An override set through CLanguageTools has no
// effect on this lookup.
QString GetMasterLanguagesXMLFile() {
    const CCheckedSettingsReader setup(QSettings::SystemScope, kOrganisation, kLanguageSetup);
    const QString candidates[] = {
        setup.value("Path").toString() + "/Languages/languages.xml",
        setup.value("Jotpad/LanguagesFolder").toString() + "/languages.xml",
        setup.value("ORNEX Board/LanguagesFolder").toString() + "/languages.xml",
    };
    // The first existing file wins, so the general "Path" setting goes before the folders of the
    // two applications.
    for (const QString& candidate : candidates) {
        if (QFile::exists(candidate)) return candidate;
    }
    return QString();
}

// The two kinds of failure differ. The key comes back when no file loads or the document has no
// root; an empty string comes back when the file loads but no row matches. CLanguageTools returns
// the key in both cases and takes the last match instead of the first.
QString GetAttributeFromLanguagesXML(const QString& key, const char* keyAttribute, const char* wantedAttribute) {
    try {
        TiXmlDocument workingDirFile;
        TiXmlDocument masterFile;
        TiXmlDocument* doc = &workingDirFile;
        // The master file is tried only if this one fails to load, not when the key is absent from
        // it.
        if (!localisation::LoadLanguagesXml("languages.xml", &workingDirFile, TIXML_ENCODING_UTF8)) {
            const QString master = GetMasterLanguagesXMLFile();
            if (master.isEmpty() ||
                !localisation::LoadLanguagesXml(master.toUtf8().constData(), &masterFile, TIXML_ENCODING_UTF8))
                return key;
            doc = &masterFile;
        }
        const TiXmlElement* root = doc->RootElement();
        if (!root) return key;
        // The first matching row ends the search.
        for (const TiXmlElement* row = root->FirstChildElement(); row; row = row->NextSiblingElement()) {
            const QString rowKey = QString::fromUtf8(AttributeOrEmpty(row, keyAttribute));
            if (rowKey.compare(key, Qt::CaseInsensitive) != 0) continue;
            if (!localisation::RowCodeAcceptable(AttributeOrEmpty(row, "Code"), keyAttribute, wantedAttribute))
                continue;
            return QString::fromUtf8(AttributeOrEmpty(row, wantedAttribute));
        }
        return QString();
    } catch (...) {
        return key;
    }
}

QString GetAttributeFromLanguagesXML(unsigned id, const char* wantedAttribute) {
    // Rows are matched as text, so the id gets at least four upper-case digits: 1033 is searched
    // as "0409".
    return GetAttributeFromLanguagesXML(QString::asprintf("%.4X", id), "ID", wantedAttribute);
}

// Reading stops at the first character that is not a hexadecimal digit and keeps what came before:
// "0409-x" gives 1033 and "0x409" gives 0. CLanguageTools::AsciiHexToLangID returns 0 for both.
unsigned AsciiHexToLangID(const QString& text) {
    unsigned value = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        unsigned digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

// A code without a row gives empty text and so the id 0.
unsigned GetLangId(const CAtlString& code) {
    return AsciiHexToLangID(GetAttributeFromLanguagesXML(QString(code), "Code", "ID"));
}

bool MapSystemLocaleName(const QString& systemName, QString& code) {
    QString name = systemName;
    // "C" names no language, so it is answered here without reading the list.
    if (name == QLatin1String("C")) {
        code = "en_CA";
        return true;
    }
    // The list is searched by text, so the older name for Norwegian is changed to the Bokmal one
    // before the search.
    if (name == QLatin1String("no_NO")) name = "nb_NO";
    CQStringFallback fallback('_', "en_US");
    // The result can be ignored: if no list is read, nothing matches and the search ends at the
    // default "en_US".
    fallback.SetSupportedStringList(GetMasterLanguagesXMLFile());
    code = fallback.QStringFallback(name);
    return true;
}

}  // namespace oxlocale_detail

// ---------------------------------------------------------------------------
// CQStringFallback

CQStringFallback::CQStringFallback(QChar separator, const QString& defaultCode)
    : m_separator(separator), m_default(defaultCode), m_bFound(false) {}

// Codes are added to those already held, so a second call extends the list. A false return leaves
// it unchanged.
bool CQStringFallback::SetSupportedStringList(const QString& path) {
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    // A missing or refused file (not regular, too large, too deep, with a
    // document type) is no list; only a text that fails to parse is reported.
    const localisation::DomLoad loaded = localisation::LoadLanguagesDom(path, &doc, &message, &line, &column);
    if (loaded == localisation::DomLoad::Refused) return false;
    if (loaded == localisation::DomLoad::NotWellFormed) {
        // The box names the file, so the user knows which one to mend.
        QMessageBox::warning(nullptr, "DOM Parser",
                             QString("Parser error at line %1, column %2:\n%3\nFile: %4")
                                 .arg(line)
                                 .arg(column)
                                 .arg(message, QDir::toNativeSeparators(path)));
        return false;
    }
    const QDomElement root = doc.documentElement();
    // The root name is checked here, while the attribute lookups above accept a root of any name.
    if (root.tagName() != QLatin1String("LanguagePacks")) return false;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // A comment or text node converts to a null element and yields an empty code. It is still
        // appended, but a non-empty search text cannot match it.
        const QString code = node.toElement().attribute("Code");
        // Codes name folders: one without the shape of a code never matches.
        if (!code.isEmpty() && !localisation::IsLanguageCodeShaped(code.toUtf8().constData())) continue;
        m_supported.append(code);
    }
    return true;
}

// Looks for the code anywhere inside the supported ones, then drops the last part and tries again.
// With "de" and "en_US" supported, "de_DE" finds nothing, is cut to "de" and matches. The search
// is case-sensitive.
QString CQStringFallback::QStringFallback(const QString& code) {
    const QStringList matches = m_supported.filter(code, Qt::CaseSensitive);
    if (matches.size() == 1) {
        m_bFound = true;
        return matches.first();
    }
    if (matches.size() > 1) {
        m_bFound = true;
        // The shortest match is the least specific one: for "pt", "pt" is preferred to "pt_BR".
        // The strict comparison keeps the earlier entry among equal lengths, so "en" with "en_US"
        // and "en_CA" listed in that order gives "en_US".
        QString best = matches.first();
        for (const QString& candidate : matches) {
            if (candidate.size() < best.size()) best = candidate;
        }
        return best;
    }
    const int separator = code.lastIndexOf(m_separator);
    // The text gets shorter with each call, so the recursion ends: "sr_Latn_RS", "sr_Latn", "sr".
    if (separator >= 0) return QStringFallback(code.left(separator));
    m_bFound = false;
    // By now the code may have been cut. With an empty default an unsupported "xx_YY" therefore
    // comes back as "xx".
    return m_default.isEmpty() ? code : m_default;
}

// ---------------------------------------------------------------------------
// Global operations

bool GetSystemLocale(QString& code) { return oxlocale_detail::MapSystemLocaleName(QLocale::system().name(), code); }

// The override comes first, then the user's setting for the group, then the system locale. A
// missing or malformed id counts as no setting.
void GetLangCodeInLanguageSetup(const QString& group, QString& code) {
    if (!_overrideLocale.isEmpty()) {
        code = _overrideLocale;
        return;
    }
    const CCheckedSettingsReader setup(QSettings::UserScope, kOrganisation, kLanguageSetup);
    const unsigned id = ParseLanguageIdText(setup.value(group + "/LanguageID").toString());
    if (id != 0)
        code = CLanguageTools::GetLocaleName(id);
    else
        GetSystemLocale(code);
}

bool InstallTranslator(const QString& code, const QString& stringsName, const QString& folder) {
    // An empty name is turned away before the shared translator is touched.
    if (stringsName.isEmpty()) return false;
    // Nothing is installed when the load fails, and the caller gets false.
    if (!OXLocale::m_translator.load(code, stringsName, folder, QString(), QString())) return false;
    return QCoreApplication::installTranslator(&OXLocale::m_translator);
}

void GetInstallPath(const QString& key, QString& path) {
    const CCheckedSettingsReader install(QSettings::SystemScope, kOrganisation, QString());
    // The key is a slash-separated path whose last part is the value name. A missing value gives
    // an empty path, and the return type has no room to report it.
    path = install.value("Software/" + key).toString();
}

// Directs the general preference lookup to the "Language Setup" settings, where the group is an
// application's section. CLanguageTools::GetSystemLanguageID reads the user's language id this
// way.
CAtlString GetPreferenceStringFromLanguageSetup(int root, CAtlString group, CAtlString valueName,
                                                CAtlString defaultValue, unsigned long* error) {
    CPreferenceAppNames languageSetup;
    languageSetup.qsOrganisation = kOrganisation;
    languageSetup.qsApplication = kLanguageSetup;
    return GetPreferenceString(languageSetup, root, group, valueName, defaultValue, error,
                               CAtlString(kRegistryDomain));
}

// Finds the folder, string table name and settings group for one product, then installs the table.
// The layout direction is left alone, unlike in OXLocale::LoadTranslator.
bool LoadTranslator(eOrnexAppGroup group, QApplication& application, CAtlString name) {
    (void)application;
    QString stringsName = name;
    QString folder;
    QString languageGroup;
    switch (group) {
    case eBoardSoftwareGroup:
        // The default applies only to an empty name; a caller's own name selects another table in
        // the same folder.
        if (stringsName.isEmpty()) stringsName = "BoardSW";
        GetInstallPath("ORNEX Technologies/ORNEX Board Drivers/Install Information/Drivers Directory", folder);
        folder += "/Languages/";
        languageGroup = "ORNEX Board";
        break;
    case eJotpadGroup:
        if (stringsName.isEmpty()) stringsName = "Jotpad";
        GetInstallPath("ORNEX Technologies/Jotpad Software/Install Information/JotpadExePath", folder);
        // The "Jotpad" table lies deeper than the others. With the install path "/opt/j" it is
        // sought in "/opt/j/bin/Jotpad/resources/Languages/", and any other name in
        // "/opt/j/Languages/".
        folder += stringsName == QLatin1String("Jotpad") ? "/bin/Jotpad/resources/Languages/" : "/Languages/";
        languageGroup = "Jotpad";
        break;
    default:
        return false;
    }
    QString code;
    GetLangCodeInLanguageSetup(languageGroup, code);
    return InstallTranslator(code, stringsName, folder);
}

// ---------------------------------------------------------------------------
// OXLocale

void OXLocale::SetProjectName(const QString& name) { g_projectName = name; }

QString OXLocale::GetProjectName() { return g_projectName; }

void OXLocale::OverrideLocale(const QString& code) { _overrideLocale = code; }

void OXLocale::AdjustTitlebarLayoutDirection(QWidget* widget) { (void)widget; }

// Root 0 is asked first and root 1 only if that gave nothing. On a false return the path is empty,
// whatever it held before.
bool OXLocale::GetPathForApp(QString& path, const QString& key, const QString& valueName) {
    unsigned long error = 0;
    path = GetPreferenceString(0, CAtlString(key), CAtlString(valueName), CAtlString(), &error,
                               CAtlString(kRegistryDomain));
    if (path.isEmpty())
        path = GetPreferenceString(1, CAtlString(key), CAtlString(valueName), CAtlString(), &error,
                                   CAtlString(kRegistryDomain));
    return !path.isEmpty();
}

void OXLocale::GetLocaleNameForApp(QString& code, const QString& key, const QString& valueName) {
    unsigned long error = 0;
    const int id = GetPreferenceInt(1, CAtlString(key), CAtlString(valueName), 0, &error,
                                    CAtlString(kRegistryDomain));
    // The error code, not the id, tells whether the setting was read. A stored 0 is therefore
    // looked up as "0000" and does not lead to the system locale.
    if (error == 0)
        code = oxlocale_detail::GetAttributeFromLanguagesXML(static_cast<unsigned>(id), "Code");
    else
        GetSystemLocale(code);
}

QString OXLocale::GetCurrentLocaleDirName(bool useCache) {
    if (!_overrideLocale.isEmpty()) return _overrideLocale;
    // The empty name asks for the current instance, whichever application it belongs to. If there
    // is none yet, this call creates it without a name.
    if (useCache)
        return CORNEXLanguageSettingsCache::GetInstance(CAtlString())->GetCurrentUserLanguageLocaleCode();
    QString code;
    GetSystemLocale(code);
    return code;
}

// This form goes straight to the system locale and skips both the override and the cache. A string
// literal as argument selects the bool form, because the built-in pointer conversion ranks above
// the one to QString.
QString OXLocale::GetCurrentLocaleDirName(const QString& unused) {
    (void)unused;
    QString code;
    GetSystemLocale(code);
    return code;
}

bool OXLocale::LoadTranslator(const QString& stringsName, QApplication& application) {
    unsigned long error = 0;
    const QString drivers =
        GetPreferenceString(0, CAtlString(L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information"),
                            CAtlString(L"Drivers Directory"), CAtlString(), &error, CAtlString(kRegistryDomain));
    // Without the drivers folder the call ends here, and the application's layout direction stays
    // as it was.
    if (drivers.isEmpty()) return false;
    const QString code = GetCurrentLocaleDirName(true);
    const bool installed = InstallTranslator(code, stringsName, drivers + "/Languages/");
    // The direction follows the language even when its string table could not be installed.
    ApplyLayoutDirection(application, code);
    return installed;
}

bool OXLocale::LoadExplicitTranslator(const QString& key, const QString& stringsName, const QString& folder,
                                      QApplication& application) {
    (void)folder;
    QString languagesFolder;
    // The folder is taken from the "LanguagesFolder" value under the key. If neither root has it,
    // the layout direction is not changed.
    if (!GetPathForApp(languagesFolder, key, "LanguagesFolder")) return false;
    const QString code = CORNEXLanguageSettingsCache::GetInstance(CAtlString())->GetCurrentUserLanguageLocaleCode();
    if (InstallTranslator(code, stringsName, languagesFolder)) {
        ApplyLayoutDirection(application, code);
        return true;
    }
    // Without a table the texts stay untranslated, so the direction goes back to left to right. A
    // code beginning with "en" still counts as success; another language reports false.
    application.setLayoutDirection(Qt::LeftToRight);
    return code.startsWith("en");
}

bool OXLocale::LoadExplicitTranslator(const QString& stringsName, const QString& folder, QApplication& application,
                                      bool useCache) {
    return LoadExplicitTranslator(GetCurrentLocaleDirName(useCache), stringsName, folder, application);
}

bool OXLocale::LoadDefaultTranslator(const QString& stringsName, QApplication& application, bool useCache) {
    QDir applicationDir(QCoreApplication::applicationDirPath());
    // A missing program directory ends the call before a language is looked up.
    if (!applicationDir.exists()) return false;
    // One level up from a program in "/opt/j/bin" is "/opt/j", so the argument passed on is
    // "/opt/j/Languages/".
    applicationDir.cdUp();
    return LoadExplicitTranslator(stringsName, applicationDir.path() + "/Languages/", application, useCache);
}
