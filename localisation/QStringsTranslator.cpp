/*
 * Joins Qt's translator hook to the process-wide string table: load turns a locale code into a
 * numeric language id for the factory, and translate reads the table held there, so the object
 * keeps no strings itself.
 */
#include "QStringsTranslator.h"

#include "CAtlString.h"
#include "OXLocale.h"
#include "ResourceManagerLinux.h"
#include "ornexfileutils.h"

QStringsTranslator::~QStringsTranslator() = default;

bool QStringsTranslator::load(const QString& code, const QString& stringsName, const QString& folder,
                              const QString& unused1, const QString& unused2) {
    (void)unused1;
    (void)unused2;
    const unsigned id = oxlocale_detail::GetLangId(CAtlString(code));
    QString languagesFolder = folder;
    // The suffix has no leading slash, so a folder without "Languages" must end in one:
    // "/opt/app/" becomes "/opt/app/Languages/".
    if (!languagesFolder.contains("Languages", Qt::CaseInsensitive)) languagesFolder += "Languages/";
    return CResourceManagerFactory::Initialize(id, COrnexDirectoryPath(CAtlString(languagesFolder)),
                                               CAtlString(stringsName));
}

QString QStringsTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                      int n) const {
    (void)context;
    (void)n;
    return GetTranslatedString(sourceText, disambiguation);
}

bool QStringsTranslator::isEmpty() const { return false; }
