#include "OnlineHelp.h"

#include <QUrl>

#include "LinuxLanguageTools.h"
#include "ORNEXLanguageSettingsCache.h"
#include "Preference.h"
#include "Process.h"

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

// QByteArray::toPercentEncoding leaves exactly ALPHA, DIGIT and "-._~".
QByteArray EncodeQueryValue(const QString& value) { return value.toUtf8().toPercentEncoding(); }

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

    const QUrl base(GetOnlineHelpBaseAddress());
    // The items are appended as text: each value is encoded byte by byte
    // (UTF-8) outside the unreserved set, so '+', ';' and '%' reach the
    // server as themselves and no URL normalisation can decode them again.
    QString address = base.toString(QUrl::FullyEncoded);
    if (!base.hasQuery()) address += QLatin1Char('?');
    bool first = base.query(QUrl::FullyEncoded).isEmpty();
    auto add = [&](const char* key, const QString& value) {
        if (!first) address += QLatin1Char('&');
        first = false;
        address += QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(EncodeQueryValue(value));
    };
    add("lang", QString(locale));
    add("project", QString(project));
    add("version", QString(version));
    add("system", QStringLiteral("linux"));
    if (!context.IsEmpty()) {
        // "page.htm#anchor" gives the page name alone.
        const int htm = context.Find(L".htm");
        if (htm > 0) context = context.Left(htm);
        add("context", QString(context));
    }
    return address;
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
    // Started as every outside program is: an argument vector, no shell,
    // detached (not left a child of the tray program), and none of this
    // process's descriptors from 3 up. The desktop's handler reports its own
    // errors.
    return ProcessRun::StartDetached({"xdg-open", address.toStdString()}) ? 0 : -1;
}
