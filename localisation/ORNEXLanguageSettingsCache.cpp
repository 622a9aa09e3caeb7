/*
 * Holds the interface language id and handwriting id of one application, read from the user's
 * settings. GetInstance hands out the current object and makes a new one when another name is
 * asked for. The constructor stores the name before it refreshes, because the name selects the
 * settings group. The ids then stay as they are until the next refresh, while the locale code is
 * looked up from the language id at each request.
 */
#include "ORNEXLanguageSettingsCache.h"

#include <QSettings>

#include "SettingsFiles.h"
#include <QString>

#include <vector>

#include "LinuxLanguageTools.h"

namespace {

// 0 when the text is not a positive hexadecimal number.
DWORD ParseHexId(const QVariant& value) {
    // A missing setting is an invalid variant with empty text, so the conversion fails and the
    // result is 0.
    bool ok = false;
    const unsigned id = value.toString().toUInt(&ok, 16);
    return ok ? id : 0;
}

}  // namespace

CORNEXLanguageSettingsCache* CORNEXLanguageSettingsCache::GetInstance(CAtlString applicationName) {
    // Every instance made stays reachable from here for the life of the
    // process: callers may keep the pointers they were given.
    static std::vector<CORNEXLanguageSettingsCache*>* s_allInstances = new std::vector<CORNEXLanguageSettingsCache*>;
    // The initializer runs once, on the first call, even for an empty name. Such a nameless
    // instance is replaced as current by the first call that gives a name.
    static CORNEXLanguageSettingsCache* m_pTheOneandOnlyInstance = [&] {
        auto* first = new CORNEXLanguageSettingsCache(applicationName);
        s_allInstances->push_back(first);
        return first;
    }();
    if (applicationName.IsEmpty()) return m_pTheOneandOnlyInstance;
    // The name is compared with the current instance alone. Asking for "Jotpad", "Quillet" and
    // "Jotpad" again makes three objects, and pointers to the first keep its old values.
    if (applicationName != m_pTheOneandOnlyInstance->m_csApplicationName) {
        m_pTheOneandOnlyInstance = new CORNEXLanguageSettingsCache(applicationName);
        s_allInstances->push_back(m_pTheOneandOnlyInstance);
    }
    return m_pTheOneandOnlyInstance;
}

CORNEXLanguageSettingsCache::CORNEXLanguageSettingsCache(CAtlString applicationName)
    : m_ApplicationKeys(17, 0.75f, 0.25f, 2.25f, 10),
      m_dwLanguageID(0),
      m_dwHandwritingID(0),
      m_bRightToLeft(false),
      m_bCJK(false) {
    if (!applicationName.IsEmpty()) InitApplicationSettings(applicationName);
    RefreshCurrentUILanguageCache();
}

CORNEXLanguageSettingsCache::~CORNEXLanguageSettingsCache() {
    m_csApplicationName.Empty();
    m_ApplicationKeys.RemoveAll();
}

void CORNEXLanguageSettingsCache::InitApplicationSettings(CAtlString applicationName) {
    m_csApplicationName = applicationName;
    const CAtlString base = L"Software\\ORNEX Technologies\\Language Setup\\";
    static const struct {
        const wchar_t* application;
        const wchar_t* keyEnd;
    } kRows[] = {
        {L"Jotpad", L"Jotpad"},
        {L"BoardSW", L"ORNEX Board"},
        {L"Palaver", L"Palaver"},
        {L"Palaver Basic", L"Palaver Basic"},
        {L"ORNEX Jotpad SE", L"ORNEX Jotpad SE"},
        {L"Tutor Kit", L"Tutor Kit"},
        {L"Launch Tray", L"Launch Tray"},
        {L"Quillet", L"Quillet"},
        {L"Jotpad Interactive Viewer", L"Jotpad Interactive Viewer"},
    };
    // The given name is entered first so that a table row can replace it: "BoardSW" starts with a
    // key ending in "BoardSW" and finishes with one ending in "ORNEX Board".
    m_ApplicationKeys.SetAt(applicationName, base + applicationName);
    for (const auto& row : kRows) m_ApplicationKeys.SetAt(CAtlString(row.application), base + row.keyEnd);
}

void CORNEXLanguageSettingsCache::RefreshCurrentUILanguageCache() {
    const CCheckedSettingsReader setup(QSettings::UserScope, "ORNEX Technologies", "Language Setup");
    // With the name "Jotpad" the key read is "Jotpad/LanguageID"; without a name it is
    // "LanguageID" at the top level.
    const QString group = m_csApplicationName.IsEmpty() ? QString() : QString(m_csApplicationName) + "/";
    m_dwLanguageID = ParseHexId(setup.value(group + "LanguageID"));
    if (m_dwLanguageID == 0) m_dwLanguageID = CLanguageTools::GetSystemLanguageID();
    // The handwriting id has no fallback: 0 means that none is set.
    m_dwHandwritingID = ParseHexId(setup.value(group + "HandwritingId"));
}

CAtlString CORNEXLanguageSettingsCache::GetCurrentUserLanguageLocaleCode() {
    return CLanguageTools::GetLocaleName(static_cast<unsigned>(m_dwLanguageID));
}
