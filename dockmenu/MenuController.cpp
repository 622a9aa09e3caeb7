#include "MenuController.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "BoardToolsLauncher.h"
#include "CAtlString.h"
#include "MenuView.h"
#include "OnlineHelp.h"
#include "Preference.h"
#include "QtSingleApplication.h"
#include "ToolPath.h"
#include "WindowMessage.h"
#include "libAppCommunicator.h"

namespace {

const wchar_t* const kBoardToolsKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Board Tools";
const wchar_t* const kGlidekitWasRunning = L"GlidekitWasRunning";
const unsigned WM_CLOSE_MESSAGE = 16;

// Device-property request: search by board model number, the legacy-product
// property.
const int kSearchByModelNumber = 4;
const int kLegacyProductProperty = 24;

HWND WindowOfClass(const wchar_t* windowClass) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(FindWindowClassID(windowClass)));
}

unsigned ConvertMessageTypeFromString(const QString& text) {
    if (text == QLatin1String("WM_CLOSE")) return 16;
    if (text == QLatin1String("WM_DESTROY")) return 2;
    if (text == QLatin1String("SW_SHOW")) return 5;
    return 0;  // also "SW_HIDE"
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The board values through the SDK facades of the controller.
class CMenuController::CSdkBoards : public IBoardStateSource {
public:
    CSdkBoards(CVXSDK2& sdk, CVXSDK2Advanced& advanced, CVXSDK2BoardSettings& settings)
        : m_sdk(sdk), m_advanced(advanced), m_settings(settings) {}

    int GetBoardCount() override { return m_sdk.VXSDKGetBoardCount(); }
    int GetBoardStatus(int board) override { return m_advanced.VXSDKGetBoardStatus(board); }
    unsigned char GetBoardModelNumber(int board) override { return m_settings.VXSDKGetBoardModelNumber(board); }
    int QueryLegacyProduct(unsigned char model, bool& legacy) override {
        _VXSDK_DEVICE_PROPERTY property;  // zero-filled by its member initialisers
        const int result =
            m_settings.VXSDKGetDeviceProperty(kSearchByModelNumber, model, kLegacyProductProperty, property);
        legacy = result == 0 && property.bValue;
        delete[] property.pszValue;
        return result;
    }

private:
    CVXSDK2& m_sdk;
    CVXSDK2Advanced& m_advanced;
    CVXSDK2BoardSettings& m_settings;
};

CMenuController::CMenuController(IMenuModel* model, IBoardStateSource* boards)
    : m_pModel(model), m_sdk(false), m_sdkAdvanced(nullptr) {
    m_pView = new CMenuView(this);
    m_sdk.SetEventHandler(this);
    m_sdkAdvanced.SetEventHandler(this);
    m_pBoardSettings = new CVXSDK2BoardSettings(&m_sdk);
    m_pSdkBoards.reset(new CSdkBoards(m_sdk, m_sdkAdvanced, *m_pBoardSettings));
    m_pBoards = boards ? boards : m_pSdkBoards.get();
    m_pLegacy = std::make_shared<SLegacyQuestions>();
    m_LegacyWorker = std::thread(&CMenuController::AskLegacyQuestions, m_pLegacy, m_pBoards, this);
    RunBoardStateRule();
}

CMenuController::~CMenuController() {
    waitForClosingTools();
    shutdownClean();
    {
        // A question still in progress uses the board source; it ends by
        // its time-out or with the connection.
        std::unique_lock<std::mutex> lock(m_pLegacy->mutex);
        m_pLegacy->changed.wait(lock, [this] { return !m_pLegacy->bAsking; });
    }
    m_pSdkBoards.reset();
    // Borrows m_sdk's engine, so it goes first.
    delete m_pBoardSettings;
    m_pBoardSettings = nullptr;
}

IMenuModel* CMenuController::getModel() { return m_pModel; }

bool CMenuController::launchApplication(const QString& installPathKey, const QString& command,
                                        const QList<QString>& arguments) const {
    QString path;
    // A tool whose install directory is not set is not installed.
    if (!ResolveToolPath(installPathKey, command, &path)) return true;
    std::vector<CAtlString> words;
    for (const QString& argument : arguments) words.push_back(CAtlString(argument));
    CBoardToolsLauncher launcher;
    launcher.LaunchExecutableWithWords(CAtlString(path), words, 1);
    return true;
}

void CMenuController::executeCustomCommand(const QString& command, const QList<QString>& arguments) {
    if (command == QLatin1String("Help")) {
        executeHelpCommand(arguments);
    } else if (command == QLatin1String("Exit")) {
        executeExitCommand();
    } else if (command.endsWith(QLatin1String("Aligner")) || command.endsWith(QLatin1String("Aligner_elf")) ||
               command.endsWith(QLatin1String("Aligner.app"))) {
        executeAlignerCommand();
    } else if (command == QLatin1String("PostWindowMessage")) {
        executePostMessageCommand(arguments);
    }
}

bool CMenuController::isRunning(const QString& name) const {
    const std::string suffix = QFile::encodeName(name + QLatin1String("_elf")).toStdString();
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(proc);
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        struct stat info;
        if (lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
        char target[PATH_MAX];
        const ssize_t length = readlink(link.c_str(), target, sizeof(target));
        if (length <= 0) continue;
        found = EndsWith(std::string(target, static_cast<size_t>(length)), suffix);
    }
    closedir(proc);
    return found;
}

void CMenuController::OnVXSDKBoardStatusChange() { RunBoardStateRule(); }

bool CMenuController::OnGuiThread() const { return QThread::currentThread() == thread(); }

void CMenuController::RunBoardStateRule() {
    std::vector<SBoardStatus> boards;
    const int count = m_pBoards->GetBoardCount();
    for (int board = 1; board <= count; ++board) {
        SBoardStatus status;
        status.iStatus = m_pBoards->GetBoardStatus(board);
        status.ucModel = m_pBoards->GetBoardModelNumber(board);
        boards.push_back(status);
    }
    // What is known now shows at once; an answer still to come corrects it.
    PublishStatus(ComputeConnectionStatus(boards, [this](unsigned char model) { return IsLegacyProduct(model); }));
}

bool CMenuController::IsLegacyProduct(unsigned char model) {
    SLegacyQuestions& questions = *m_pLegacy;
    std::lock_guard<std::mutex> lock(questions.mutex);
    const auto known = questions.answers.find(model);
    if (known != questions.answers.end()) {
        if (known->second.bAnswered) return known->second.bLegacy;
        if (known->second.bTimedOut && questions.fnNow() - known->second.timedOutAt <
                                           std::chrono::seconds(SLegacyQuestions::kTimeoutCacheSeconds))
            return false;
    }
    if (questions.bStopping) return false;
    if (std::find(questions.waiting.begin(), questions.waiting.end(), model) == questions.waiting.end()) {
        questions.waiting.push_back(model);
        questions.changed.notify_all();
    }
    return false;
}

void CMenuController::AskLegacyQuestions(std::shared_ptr<SLegacyQuestions> shared, IBoardStateSource* boards,
                                         CMenuController* controller) {
    SLegacyQuestions& questions = *shared;
    std::unique_lock<std::mutex> lock(questions.mutex);
    for (;;) {
        questions.changed.wait(lock, [&] { return questions.bStopping || !questions.waiting.empty(); });
        if (questions.bStopping) return;
        const unsigned char model = questions.waiting.front();
        questions.bAsking = true;
        lock.unlock();
        bool legacy = false;
        const int result = boards->QueryLegacyProduct(model, legacy);
        lock.lock();
        questions.bAsking = false;
        questions.waiting.pop_front();
        questions.changed.notify_all();
        // Once stopping, the controller may be going: nothing touches it.
        if (questions.bStopping) return;
        if (result == 0) {
            SLegacyQuestions::SAnswer& entry = questions.answers[model];
            entry.bAnswered = true;
            entry.bLegacy = legacy;
            // The rule runs again on the GUI thread with the answer. Posted
            // while the controller surely lives (it stops this thread under
            // this lock before it goes); an event still queued when it goes
            // goes with it.
            QMetaObject::invokeMethod(
                controller, [controller]() { controller->RunBoardStateRule(); }, Qt::QueuedConnection);
        } else if (result == -2) {
            // Not asked again for a while: the next status events would
            // otherwise each start a wait for the same missing answer.
            SLegacyQuestions::SAnswer& entry = questions.answers[model];
            entry.bTimedOut = true;
            entry.timedOutAt = questions.fnNow();
        }
        // Not connected (-3) returns at once and is asked again next time.
    }
}

void CMenuController::endLegacyQuestions() {
    bool asking = false;
    {
        std::lock_guard<std::mutex> lock(m_pLegacy->mutex);
        m_pLegacy->bStopping = true;
        m_pLegacy->changed.notify_all();
        asking = m_pLegacy->bAsking;
    }
    if (!m_LegacyWorker.joinable()) return;
    // An idle thread ends at once; one waiting for an answer ends by itself
    // when its request returns, touching only what it shares.
    if (asking)
        m_LegacyWorker.detach();
    else
        m_LegacyWorker.join();
}

void CMenuController::PublishStatus(CONNECTION_STATUS status) {
    m_eStatus.store(status);
    if (OnGuiThread()) {
        if (m_pView) m_pView->updateStatus(status);
        return;
    }
    // Only the latest state matters when several arrive before this runs:
    // one hand-over is pending at a time.
    if (!m_PublishSignal.Arm()) return;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_PublishSignal.Disarm();
            if (m_pView) m_pView->updateStatus(m_eStatus.load());
        },
        Qt::QueuedConnection);
}

void CMenuController::executeHelpCommand(const QList<QString>& arguments) {
    CAtlString project;
    CAtlString version;
    if (arguments.size() == 2) {
        project = CAtlString(arguments.at(0));
        version = CAtlString(arguments.at(1));
    }
    DisplayOnlineHelp(CAtlString(), project, version);
}

void CMenuController::executeExitCommand() {
    if (m_ClosingTools.joinable()) return;  // already on the way out
    // A start from now on becomes the running instance, with its own icon,
    // instead of giving way to this one.
    if (QtSingleApplication* application = qobject_cast<QtSingleApplication*>(QCoreApplication::instance()))
        application->releaseInstance();
    // The icon goes at once; closing the tools may take a while.
    if (m_pView) m_pView->hide();
    closeGlidekitApp();
    shutdownClean();
}

void CMenuController::closeGlidekitApp() {
    const bool running = isRunning(QStringLiteral("Glidekit"));
    WritePreferenceInt(1, CAtlString(kBoardToolsKey), CAtlString(kGlidekitWasRunning), running ? 1 : 0,
                       CAtlString(kToolPathSettingsDomain));
    // Each message may wait for a discovery or a slow tool: they are sent in
    // order off the GUI thread, and the program quits once they are out.
    m_ClosingTools = std::thread([] {
        CIPCClient::SendMessage(WindowOfClass(L"ORNEX_GLKIT_6"), WM_CLOSE_MESSAGE, nullptr, 0);
        CIPCClient::SendMessage(WindowOfClass(L"ScribeUniqueClass"), WM_CLOSE_MESSAGE, nullptr, 0);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
}

void CMenuController::waitForClosingTools() {
    if (m_ClosingTools.joinable()) m_ClosingTools.join();
}

void CMenuController::shutdownClean() {
    m_sdk.SetEventHandler(nullptr);
    m_sdkAdvanced.SetEventHandler(nullptr);
    endLegacyQuestions();
    if (m_pView) {
        IMenuView* view = m_pView;
        m_pView = nullptr;
        view->hide();
        // This may run inside the triggered signal of one of the view's
        // entries: the view goes once that signal has returned.
        if (CMenuView* menuView = dynamic_cast<CMenuView*>(view)) {
            menuView->detachController();
            menuView->deleteLater();
        } else {
            delete view;
        }
    }
    if (m_pModel) {
        IMenuModel* model = m_pModel;
        m_pModel = nullptr;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [model]() { delete model; }, Qt::QueuedConnection);
    }
}

void CMenuController::executeAlignerCommand() {
    const int count = m_pBoards->GetBoardCount();
    bool found = false;
    for (int board = 1; board <= count && !found; ++board) {
        const int status = m_pBoards->GetBoardStatus(board);
        found = status == 0 || status == 12;
    }
    if (!found) return;
    int index = -1;
    if (!getMenuItemIndexFromCommand(QStringLiteral("Aligner"), index)) return;
    const CMenuItem item = m_pModel->getMenuItems().at(index);
    launchApplication(item.m_qsInstallPathKey, item.m_qsCommand, item.m_lstArguments);
}

bool CMenuController::getMenuItemIndexFromCommand(const QString& name, int& index) const {
    index = -1;
    if (!m_pModel) return false;
    const QList<CMenuItem> items = m_pModel->getMenuItems();
    for (int i = 0; i < items.size(); ++i) {
        const QString& command = items.at(i).m_qsCommand;
        if (command.endsWith(name) || command.endsWith(name + QLatin1String(".app")) ||
            command.endsWith(name + QLatin1String("_elf"))) {
            index = i;
            return true;
        }
    }
    return false;
}

bool CMenuController::getInstallPathKeyFromIndex(int index, QString& key) const {
    const QList<CMenuItem> items = m_pModel ? m_pModel->getMenuItems() : QList<CMenuItem>();
    if (index < 0 || index >= items.size()) {
        key.clear();
        return false;
    }
    key = items.at(index).m_qsInstallPathKey;
    return true;
}

void CMenuController::executePostMessageCommand(const QList<QString>& arguments) {
    if (arguments.size() == 3) PostMessageToWindow(arguments.at(0), arguments.at(1), arguments.at(2));
}

void CMenuController::PostMessageToWindow(const QString& windowClass, const QString&, const QString& message) {
    bool number = false;
    unsigned value = message.toUInt(&number, 10);
    if (!number || value == 0) value = ConvertMessageTypeFromString(message);
    const std::wstring name = windowClass.toStdWString();
    CIPCClient::SendMessage(WindowOfClass(name.c_str()), value, nullptr, 0);
}
