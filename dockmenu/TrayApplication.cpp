#include "TrayApplication.h"

#include <QCoreApplication>
#include <QEvent>

#include "CAtlString.h"
#include "MenuController.h"
#include "MenuModel.h"
#include "Preference.h"
#include "ToolPath.h"

namespace {

// The program's controller: created by start, never deleted.
CMenuController* menuController_G = nullptr;

const wchar_t* const kInstallInformationKey =
    L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";

// A machine-wide install-information value; false when it is not set.
bool ReadInstallValue(const wchar_t* name, QString* value) {
    unsigned long result = 0;
    *value = GetPreferenceString(0, CAtlString(kInstallInformationKey), CAtlString(name), CAtlString(), &result,
                                 CAtlString(kToolPathSettingsDomain));
    return result == 0;
}

// A model of the layout with the translation (when set); null when the
// layout cannot be opened or parsed.
IMenuModel* TryLayout(const QString& layout, bool hasTranslation, const QString& translation) {
    CMenuModel* model = new CMenuModel(layout);
    if (hasTranslation) model->addTranslation(translation, true);
    if (model->build()) return model;
    delete model;
    return nullptr;
}

}  // namespace

bool CTrayApplication::buildModel(QString& error) {
    QString drivers, custom, fallback, translation;
    if (ReadInstallValue(L"Drivers Directory", &drivers)) {
        const bool hasCustom = ReadInstallValue(L"CustomLayout", &custom);
        const bool hasDefault = ReadInstallValue(L"DefaultLayout", &fallback);
        const bool hasTranslation = ReadInstallValue(L"CustomLayoutTranslation", &translation);
        if (hasCustom || hasDefault) {
            // Without a custom layout value the first try reads the empty
            // path, which fails.
            m_pModel = TryLayout(custom, hasTranslation, translation);
            if (!m_pModel && hasDefault) m_pModel = TryLayout(fallback, hasTranslation, translation);
            if (m_pModel) return true;
        }
    }
    error = QCoreApplication::translate("QObject", "An unexpected error. Unable to parse the custom or default XML.");
    return false;
}

bool CTrayApplication::start(QString& error) {
    if (!buildModel(error)) return false;
    // The controller owns the model from here and lives until the process ends.
    menuController_G = new CMenuController(m_pModel);
    return true;
}

void CTrayApplication::finish() {
    if (!menuController_G) return;
    menuController_G->waitForClosingTools();
    // A legacy question or board-list request still waiting for its answer
    // does not hold the quit.
    menuController_G->endRequests();
    // A tool message not sent yet is dropped; the one in progress ends by
    // the shutdown deadline that Exit or the quit signal began.
    menuController_G->endToolMessages();
}

void CTrayApplication::endAfterEventLoop(bool quitSignal) {
    if (quitSignal) {
        shutdownClean();
        // The event loop has ended: the view's and the model's deletion that
        // the shutdown leaves to it run here, before the application goes
        // (which would drop them undone).
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    finish();
}

CMenuController*& CTrayApplication::controller() { return menuController_G; }

void CTrayApplication::shutdownClean() {
    if (menuController_G) menuController_G->shutdownClean();
}
