#include "OnlineHelp.h"

#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include "LinuxLanguageTools.h"
#include "ORNEXLanguageSettingsCache.h"
#include "Preference.h"

const char* const kOnlineHelpDefaultBaseAddress = "https://www.ornexsoft.com/help/redirect";
const wchar_t* const kOnlineHelpSettingKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Online Help";
const wchar_t* const kOnlineHelpSettingValue = L"Base Address";

namespace {

const wchar_t* const kDefaultProject = L"product-drivers";
const wchar_t* const kDefaultVersion = L"12";

bool IsHttpsAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.fragment().isEmpty();
}

}  // namespace

QString GetOnlineHelpBaseAddress() {
    unsigned long error = 0;
    const QString configured = GetPreferenceString(0, CAtlString(kOnlineHelpSettingKey),
                                                   CAtlString(kOnlineHelpSettingValue), CAtlString(), &error,
                                                   CAtlString(L"com.ornexsoft.Registry"));
    if (error == 0 && IsHttpsAddress(configured)) return configured;
    return QString::fromLatin1(kOnlineHelpDefaultBaseAddress);
}

QString BuildOnlineHelpAddress(CAtlString context, CAtlString project, CAtlString version, CAtlString locale) {
    if (project.IsEmpty()) project = kDefaultProject;
    if (version.IsEmpty()) version = kDefaultVersion;

    QUrl address(GetOnlineHelpBaseAddress());
    QUrlQuery query(address);
    query.addQueryItem("lang", QString(locale));
    query.addQueryItem("project", QString(project));
    query.addQueryItem("version", QString(version));
    query.addQueryItem("system", "linux");
    if (!context.IsEmpty()) {
        // "page.htm#anchor" gives the page name alone.
        const int htm = context.Find(L".htm");
        if (htm > 0) context = context.Left(htm);
        query.addQueryItem("context", QString(context));
    }
    address.setQuery(query);
    return address.toString(QUrl::FullyEncoded);
}

int DisplayOnlineHelp() { return DisplayOnlineHelp(CAtlString()); }

int DisplayOnlineHelp(CAtlString context) { return DisplayOnlineHelp(context, CAtlString(kDefaultProject)); }

int DisplayOnlineHelp(CAtlString context, CAtlString project) {
    if (project.IsEmpty()) project = kDefaultProject;
    return DisplayOnlineHelp(context, project, CAtlString(kDefaultVersion));
}

int DisplayOnlineHelp(CAtlString context, CAtlString project, CAtlString version) {
    if (version.IsEmpty()) version = kDefaultVersion;
    // Refreshed on every call, so a language change shows in the next address.
    CORNEXLanguageSettingsCache::GetInstance(CAtlString())->RefreshCurrentUILanguageCache();
    const DWORD id = CORNEXLanguageSettingsCache::GetInstance(CAtlString(L"ORNEX Board"))->GetCurrentUserLanguageID();
    const CAtlString locale = CLanguageTools::GetLocaleName(static_cast<unsigned>(id));
    return DisplayOnlineHelp(context, project, version, locale);
}

int DisplayOnlineHelp(CAtlString context, CAtlString project, CAtlString version, CAtlString locale) {
    const QString address = BuildOnlineHelpAddress(context, project, version, locale);
    // Detached: the opener inherits no pipes and nothing is left behind
    // when it cannot be started; the desktop's handler reports its own errors.
    return QProcess::startDetached("xdg-open", QStringList{address}) ? 0 : -1;
}
