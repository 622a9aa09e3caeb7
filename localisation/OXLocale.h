// Choosing the user-interface language of a program and installing the
// translator for it.
//
// LoadTranslator picks the languages folder and strings name of an
// application group, the locale code from the user's "Language Setup"
// settings (or the desktop's locale), and installs OXLocale::m_translator.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include "CAtlString.h"
#include "QStringsTranslator.h"

class QApplication;
class QWidget;

enum eOrnexAppGroup {
    eBoardSoftwareGroup = 0,
    eJotpadGroup = 1,
};

// Loads and installs the translator for the group; false for an unknown
// group or when no string table loads.
bool LoadTranslator(eOrnexAppGroup group, QApplication& application, CAtlString stringsName);

// The desktop locale mapped onto the codes of the master languages.xml.
bool GetSystemLocale(QString& code);
// The locale code for a language group of the "Language Setup" settings.
void GetLangCodeInLanguageSetup(const QString& group, QString& code);
bool InstallTranslator(const QString& code, const QString& stringsName, const QString& folder);
// A value of the machine-wide install information ("" when missing).
void GetInstallPath(const QString& key, QString& path);
// A settings-store value of the "Language Setup" application.
CAtlString GetPreferenceStringFromLanguageSetup(int root, CAtlString group, CAtlString valueName,
                                                CAtlString defaultValue, unsigned long* error);

// Maps a locale name onto a list of supported codes, dropping the last
// '_'-part of the name while nothing matches.
class CQStringFallback {
public:
    CQStringFallback(QChar separator, const QString& defaultCode);

    // Reads the "Code" of every language of a LanguagePacks file.
    bool SetSupportedStringList(const QString& path);
    QString QStringFallback(const QString& code);

    QStringList m_supported;
    QChar m_separator;
    QString m_default;
    bool m_bFound;
};

class OXLocale {
public:
    static void SetProjectName(const QString& name);
    static QString GetProjectName();
    static void OverrideLocale(const QString& code);

    static void AdjustTitlebarLayoutDirection(QWidget* widget);
    static bool GetPathForApp(QString& path, const QString& key, const QString& valueName);
    static void GetLocaleNameForApp(QString& code, const QString& key, const QString& valueName);
    static QString GetCurrentLocaleDirName(bool useCache);
    static QString GetCurrentLocaleDirName(const QString& unused);
    static bool LoadTranslator(const QString& stringsName, QApplication& application);
    static bool LoadExplicitTranslator(const QString& key, const QString& stringsName, const QString& folder,
                                       QApplication& application);
    static bool LoadExplicitTranslator(const QString& stringsName, const QString& folder,
                                       QApplication& application, bool useCache);
    static bool LoadDefaultTranslator(const QString& stringsName, QApplication& application, bool useCache);

    // The one translator of the process.
    static QStringsTranslator m_translator;
};

// The lookups of this source file, which differ from CLanguageTools' ones:
// the master file comes from the machine-wide "Language Setup" settings, the
// first matching row wins, and no match gives "".
namespace oxlocale_detail {
QString GetMasterLanguagesXMLFile();
QString GetAttributeFromLanguagesXML(const QString& key, const char* keyAttribute, const char* wantedAttribute);
QString GetAttributeFromLanguagesXML(unsigned id, const char* wantedAttribute);
// Value of the leading hexadecimal digits ("en_US" gives 0xE).
unsigned AsciiHexToLangID(const QString& text);
// "Code" -> "ID" with the lookup above, parsed by AsciiHexToLangID.
unsigned GetLangId(const CAtlString& code);
// GetSystemLocale for a given locale name.
bool MapSystemLocaleName(const QString& name, QString& code);
}  // namespace oxlocale_detail
