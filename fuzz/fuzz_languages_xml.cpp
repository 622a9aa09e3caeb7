// Fuzzes the readers of the language list file "languages.xml": the input
// is written as "<root>/Languages/languages.xml", which is both the master
// file of CLanguageTools (through its override) and of the OXLocale lookups
// (through the machine-wide "Language Setup" settings, kept in the private
// folder), and the list file of GetORNEXLanguageList.
//
// The LanguagePacks reader (CQStringFallback::SetSupportedStringList) shows a
// modal "DOM Parser" box for a file that does not parse; the fuzzer hands it
// only files that the same loader call does not report as ill-formed, so no
// box can block. Should the two ever disagree, Qt aborts (there is no
// QApplication), which libFuzzer reports instead of hanging.
//
// Inputs may be larger than the file size cap, so that the cap, the depth
// bound (deep texts are a few hundred bytes to a few hundred kilobytes) and
// the document-type refusal are all reached.
//
// Oracles: no crash or sanitizer report; listed languages have an id and a
// code with the shape of a code; a "Code" lookup answers the key, "" or such
// a code; the installed list starts with English (US) and holds only
// installed languages; the fallback answers a supported code or the default.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QDomDocument>
#include <QFile>
#include <QSettings>
#include <QString>

#include "FuzzEnv.h"
#include "LanguageCodeShape.h"
#include "LanguagesXmlParse.h"
#include "LinuxLanguageTools.h"
#include "OXLocale.h"

namespace {

// Somewhat above the file size cap of the readers.
const size_t kMaxInput = localisation::kMaxLanguagesXmlBytes + 4096;

std::string g_root;
std::string g_listFile;

bool CodeShaped(const QString& code) { return localisation::IsLanguageCodeShaped(code.toUtf8().constData()); }

void CheckCodeAnswer(const QString& answer, const QString& key) {
    if (answer != key && !answer.isEmpty() && !CodeShaped(answer)) fuzzenv::Fail("a code lookup answered no code");
}

// False when SetSupportedStringList would report the file as ill-formed.
bool NoDomParserBox(const QString& path) {
    QDomDocument doc;
    return localisation::LoadLanguagesDom(path, &doc) != localisation::DomLoad::NotWellFormed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& root = fuzzenv::MakePrivateHome("fuzz-languages-xml");
    g_root = root;
    g_listFile = fuzzenv::SubFolder("Languages") + "/languages.xml";
    const QString user = QString::fromStdString(fuzzenv::SubFolder("settings-user"));
    const QString system = QString::fromStdString(fuzzenv::SubFolder("settings-system"));
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(f, QSettings::UserScope, user);
        QSettings::setPath(f, QSettings::SystemScope, system);
    }
    {
        QSettings setup(QSettings::NativeFormat, QSettings::SystemScope, "ORNEX Technologies", "Language Setup");
        setup.setValue("Path", QString::fromStdString(root));
        setup.sync();
    }
    CLanguageTools::OverrideLanguagesXMLPath(CAtlString(QString::fromStdString(root + "/Languages")));
    if (QFile::exists("languages.xml")) fuzzenv::Fail("a languages.xml in the working directory hides the input");
    const char empty[] = "<LanguagePacks/>";
    if (!fuzzenv::WriteFile(g_listFile, empty, sizeof empty - 1)) fuzzenv::Fail("writing languages.xml");
    if (oxlocale_detail::GetMasterLanguagesXMLFile() != QString::fromStdString(g_listFile) ||
        QString(CLanguageTools::GetMasterLanguagesXMLFile()) != QString::fromStdString(g_listFile))
        fuzzenv::Fail("the master file is not the fuzzer's own");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    if (!fuzzenv::WriteFile(g_listFile, data, size)) fuzzenv::Fail("writing languages.xml");

    // The list and the installed languages.
    const CAtlString folder(QString::fromStdString(g_root));
    LANG_INFO_ARRAY list;
    CLanguageTools::GetORNEXLanguageList(folder, &list);
    // Every lookup reads the file again, so a few keys only: two fixed ones
    // and the id and code of the first listed languages.
    std::vector<QString> keys = {"0407", "de"};
    for (size_t i = 0; i < list.GetCount(); ++i) {
        if (list[i].dwLangID == 0) fuzzenv::Fail("a listed language without an id");
        if (!CodeShaped(QString(list[i].csCode))) fuzzenv::Fail("a listed language without a code");
        if (i < 2) {
            keys.push_back(QString::asprintf("%.4X", static_cast<unsigned>(list[i].dwLangID)));
            keys.push_back(QString(list[i].csCode));
        }
    }
    LANG_INFO_ARRAY installed;
    const int count = CLanguageTools::GetInstalledLanguages(folder, &installed);
    if (count < 1 || static_cast<size_t>(count) != installed.GetCount() || installed[0].dwLangID != 4105)
        fuzzenv::Fail("installed languages do not start with English (US)");
    for (size_t i = 1; i < installed.GetCount(); ++i) {
        if (!installed[i].bInstalled) fuzzenv::Fail("an installed language that is not installed");
    }

    // The lookups of both readers, by id and by code.
    for (const QString& key : keys) {
        const CAtlString wide(key);
        CheckCodeAnswer(QString(CLanguageTools::GetAttributeFromLanguagesXML(wide, "ID", "Code")), key);
        CLanguageTools::GetAttributeFromLanguagesXML(wide, "Code", "RightToLeft");
        CheckCodeAnswer(QString(CLanguageTools::GetLangCode(wide)), key.rightJustified(4, '0'));
        CheckCodeAnswer(oxlocale_detail::GetAttributeFromLanguagesXML(key, "ID", "Code"), key);
        oxlocale_detail::GetLangId(wide);
    }

    // The LanguagePacks reader and the locale fallback over its codes.
    const QString path = QString::fromStdString(g_listFile);
    if (NoDomParserBox(path)) {
        CQStringFallback fallback('_', "en_US");
        fallback.SetSupportedStringList(path);
        for (const QString& code : fallback.m_supported) {
            if (!code.isEmpty() && !CodeShaped(code)) fuzzenv::Fail("a supported code without the shape of a code");
        }
        for (const char* name : {"de_CH", "pt_BR", "zh_Hant_TW", "sv"}) {
            const QString answer = fallback.QStringFallback(name);
            if (fallback.m_bFound ? !fallback.m_supported.contains(answer) : answer != "en_US")
                fuzzenv::Fail("the fallback answered neither a supported code nor the default");
        }
        QString code;
        oxlocale_detail::MapSystemLocaleName("de_CH", code);
    }
    return 0;
}
