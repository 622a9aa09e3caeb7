#include "MenuController.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <string>
#include <vector>

#include "BoardToolsLauncher.h"
#include "CAtlString.h"
#include "MenuView.h"
#include "OnlineHelp.h"
#include "Preference.h"
#include "Process.h"
#include "QtSingleApplication.h"
#include "QueuedCall.h"
#include "ShutdownDeadline.h"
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

// The board values through the board cache and the requests of the
// controller's SDK facades.
class CMenuController::CSdkBoards : public IBoardStateSource {
public:
    CSdkBoards(CVXSDK2& sdk, CVXSDK2Advanced& advanced, CVXSDK2BoardSettings& settings)
        : m_sdk(sdk), m_advanced(advanced), m_settings(settings) {}

    bool ReadBoards(std::vector<SBoardStatus>& boards) override {
        boards.clear();
        std::vector<tagVXSDK_BOARD_SETTINGS> cached;
        const bool current = m_settings.VXSDKGetCachedBoardSettings(cached);
        // Boards 1 to the list's size, each the first record of its number
        // (a number without a record is a board not in the cache).
        for (int board = 1; board <= static_cast<int>(cached.size()); ++board) {
            SBoardStatus status;
            status.iStatus = 4;
            for (const tagVXSDK_BOARD_SETTINGS& record : cached) {
                if (record.iBoardNumber != board) continue;
                status.iStatus = record.iStatus;
                status.ucModel = record.ucModelNumber;
                break;
            }
            boards.push_back(status);
        }
        return current;
    }
    int RequestBoardList() override {
        // The board count sends the request when the list is not current and
        // connected, and returns at once otherwise.
        m_sdk.VXSDKGetBoardCount();
        std::vector<tagVXSDK_BOARD_SETTINGS> cached;
        if (m_settings.VXSDKGetCachedBoardSettings(cached)) return 0;
        return m_advanced.VXSDKIsConnected() ? -2 : -3;
    }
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
    m_pBoardSettings = new CVXSDK2BoardSettings(&m_sdk);
    m_pSdkBoards.reset(new CSdkBoards(m_sdk, m_sdkAdvanced, *m_pBoardSettings));
    m_pBoards = boards ? boards : m_pSdkBoards.get();
    m_pLegacy = std::make_shared<SLegacyQuestions>();
    m_LegacyWorker = std::thread(&CMenuController::AskLegacyQuestions, m_pLegacy, m_pBoards, this);
    m_pBoardList = std::make_shared<SBoardListRequests>();
    m_BoardListWorker = std::thread(&CMenuController::RequestBoardLists, m_pBoardList, m_pBoards, this);
    // Events from here on find the threads they hand work to.
    m_sdk.SetEventHandler(this);
    m_sdkAdvanced.SetEventHandler(this);
    // What the cache holds shows at once; a list still to come is asked for
    // on the board-list thread.
    RunBoardStateRule();
}

CMenuController::~CMenuController() {
    waitForClosingTools();
    shutdownClean();
    endToolMessages();
    // A request still in progress uses the board source; it ends by its
    // time-out or with the connection.
    WaitForRequest(*m_pLegacy);
    WaitForRequest(*m_pBoardList);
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
    return ProcessTable::FindProcess([&suffix](const ProcessTable::CProcess& process) {
        std::string target;
        return process.Link("exe", target) && EndsWith(target, suffix);
    });
}

void CMenuController::OnVXSDKBoardStatusChange() { RunBoardStateRule(); }

bool CMenuController::OnGuiThread() const { return QThread::currentThread() == thread(); }

void CMenuController::RunBoardStateRule() {
    std::vector<SBoardStatus> boards;
    if (!m_pBoards->ReadBoards(boards)) WantBoardList();
    // What is known now shows at once; an answer still to come corrects it.
    PublishStatus(ComputeConnectionStatus(boards, [this](unsigned char model) { return IsLegacyProduct(model); }));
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
    PostQueuedCall(this, [this]() {
        m_PublishSignal.Disarm();
        if (m_pView) m_pView->updateStatus(m_eStatus.load());
    });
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
    // The program ends: every wait on a peer from here on (the tools' close
    // messages, a tool message in progress, the service's requests) ends by
    // Exit's deadline, whatever a tool or the service does.
    CShutdownDeadline::Begin(EXIT_BUDGET_IN_MILLIS);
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EXIT_BUDGET_IN_MILLIS);
    const bool running = isRunning(QStringLiteral("Glidekit"));
    WritePreferenceInt(1, CAtlString(kBoardToolsKey), CAtlString(kGlidekitWasRunning), running ? 1 : 0,
                       CAtlString(kToolPathSettingsDomain));
    // Exit closes what serves now: the toolbar and the annotation tool are
    // found through their port entries, both read here at once, and each is
    // connected to on a thread of its own at once, so that neither waits for
    // the other. A tool that starts after Exit (by hand, or restored by a new
    // Dockmenu) is not this Exit's to close, and no look-up waits for one to
    // appear. A tool's close message follows what the menu asked of it
    // before; the program quits once both are out or the deadline has come.
    struct STool {
        HWND window;
        int port;
    };
    std::vector<STool> tools;
    for (const wchar_t* windowClass : {L"ORNEX_GLKIT_6", L"ScribeUniqueClass"}) {
        const HWND window = WindowOfClass(windowClass);
        tools.push_back({window, CIPCClient::GetStoredPort(window)});
    }
    CToolMessageSender* messages = &m_ToolMessages;
    m_ClosingTools = std::thread([tools, messages, deadline] {
        std::vector<std::thread> closing;
        for (const STool& tool : tools) {
            if (tool.port == 0) continue;
            closing.emplace_back([tool, messages, deadline] {
                CSmartPointer<ConnectedObjectIntf> client;
                if (!CIPCClient::ConnectToServingWindow(tool.window, tool.port, &client)) return;
                messages->WaitUntilSentTo(tool.window, deadline);
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
                const unsigned long timeoutMs = static_cast<unsigned long>(std::max<long long>(
                    0, std::min<long long>(left, static_cast<long long>(CIPCClient::DEFAULT_SEND_TIMEOUT_IN_MILLIS))));
                CIPCClient::SendMessageOn(client, WM_CLOSE_MESSAGE, nullptr, 0, timeoutMs);
            });
        }
        for (std::thread& thread : closing) thread.join();
        PostQueuedCall(QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    });
}

void CMenuController::waitForClosingTools() {
    if (m_ClosingTools.joinable()) m_ClosingTools.join();
}

void CMenuController::endToolMessages() { m_ToolMessages.End(); }

void CMenuController::shutdownClean() {
    m_sdk.SetEventHandler(nullptr);
    m_sdkAdvanced.SetEventHandler(nullptr);
    endRequests();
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
    // The cached boards: the GUI thread does not wait for the service.
    std::vector<SBoardStatus> boards;
    m_pBoards->ReadBoards(boards);
    bool found = false;
    for (const SBoardStatus& board : boards) found = found || board.iStatus == 0 || board.iStatus == 12;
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
    // The GUI thread does not wait for the tool: the send goes out in order
    // on the tool-message thread.
    const HWND window = WindowOfClass(name.c_str());
    if (window) m_ToolMessages.Send(window, value);
}
