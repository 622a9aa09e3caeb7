// A stand-in for one of the maker's tools, for tests. Copied under a tool's
// name, it records how it was started and can serve or send inter-program
// messages. Everything it does is chosen through the environment, so its
// argument vector stays exactly what the starter gave:
//
//   TOOL_STANDIN_RECORD=dir      write dir/<name>.<pid>.rec: "pid", "ppid",
//                                "argc", one "arg <i> <text>" per argument,
//                                one "fd <n>" per descriptor open at start and
//                                "display <text>" when DISPLAY is set
//   TOOL_STANDIN_USER=name       first switch to that user (when root)
//   TOOL_STANDIN_SETTINGS=dir    per-user settings folder (else the test
//                                main's SUITE_TEST_USER_SETTINGS)
//   TOOL_STANDIN_DISCOVERY_PORT  discovery group port of the test
//   TOOL_STANDIN_SERVE=class     run an inter-program server for the handle
//                                of that window class (TOOL_STANDIN_HANDLE=n
//                                gives the handle directly); its port goes to
//                                dir/<name>.<pid>.server and each message
//                                received to dir/<name>.<pid>.messages as
//                                "1 <message>" or "3 <message> <count> <p>..."
//   TOOL_STANDIN_DELAY_MS=n      the server's handler sleeps n ms first
//   TOOL_STANDIN_SEND="post|send <handle> <message> [<p>...]"
//                                send one message and record "result 0|1"
//                                in dir/<name>.<pid>.result; with
//                                TOOL_STANDIN_PORT the port entry is set first
//   TOOL_STANDIN_STOP_FILE=path  keep running until that file exists; a
//                                server without one runs until SIGTERM
#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DiscoveryTestUtil.h"
#include "libAppCommunicator.h"

namespace {

std::atomic<bool> stop_G{false};

void OnTerminate(int) { stop_G = true; }

std::string Env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the text to path through a temporary name, so readers see it whole.
void WriteWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    rename(temporary.c_str(), path.c_str());
}

std::string OpenDescriptors() {
    std::ostringstream out;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return out.str();
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = atoi(entry->d_name);
        if (fd != own) out << "fd " << fd << "\n";
    }
    closedir(dir);
    return out.str();
}

bool SwitchUser(const std::string& name) {
    passwd* user = getpwnam(name.c_str());
    if (!user) return false;
    return setgroups(0, nullptr) == 0 && setgid(user->pw_gid) == 0 && setuid(user->pw_uid) == 0;
}

class CRecordingReceiver : public IIPCEventInterface {
public:
    CRecordingReceiver(std::string path, int delayMs) : m_sPath(std::move(path)), m_iDelayMs(delayMs) {}

    void OnIPCMessageReceived(unsigned message) override {
        Pause();
        Append("1 " + std::to_string(message));
    }
    void OnIPCMessageReceived(unsigned message, int* parameters, int count) override {
        Pause();
        std::string line = "3 " + std::to_string(message) + " " + std::to_string(count);
        for (int i = 0; parameters && i < count; ++i) line += " " + std::to_string(parameters[i]);
        Append(line);
    }

private:
    void Pause() {
        if (m_iDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_iDelayMs));
    }
    void Append(const std::string& line) {
        std::lock_guard<std::mutex> guard(m_Mutex);
        std::ofstream out(m_sPath, std::ios::app);
        out << line << "\n";
    }

    std::string m_sPath;
    int m_iDelayMs;
    std::mutex m_Mutex;
};

bool StopFileExists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

void WaitForStop(const std::string& stopFile) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop_G && !StopFileExists(stopFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// "post|send <handle> <message> [<p>...]": the result of the call.
bool SendOne(const std::string& request) {
    std::istringstream in(request);
    std::string kind;
    unsigned long long handle = 0;
    unsigned message = 0;
    in >> kind >> handle >> message;
    std::vector<int> parameters;
    for (int value; in >> value;) parameters.push_back(value);
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
    if (!Env("TOOL_STANDIN_PORT").empty()) {
        unsigned char handshake[IPC_HANDSHAKE_LENGTH];
        ConvertHWNDToHandshake(window, handshake);
        WriteServerPortToPreference(handshake, static_cast<unsigned short>(atoi(Env("TOOL_STANDIN_PORT").c_str())));
    }
    int* data = parameters.empty() ? nullptr : parameters.data();
    const int count = static_cast<int>(parameters.size());
    if (kind == "send") return CIPCClient::SendMessage(window, message, data, count);
    return CIPCClient::PostMessage(window, message, data, count);
}

}  // namespace

int main(int argc, char** argv) {
    // What the starter handed over, before this program opens anything.
    const std::string descriptors = OpenDescriptors();
    const std::string recordDir = Env("TOOL_STANDIN_RECORD");
    const std::string stem =
        recordDir.empty() ? std::string() : recordDir + "/" + BaseName(argv[0]) + "." + std::to_string(getpid());
    if (!Env("TOOL_STANDIN_USER").empty() && !SwitchUser(Env("TOOL_STANDIN_USER"))) return 3;
    if (!stem.empty()) {
        std::ostringstream record;
        record << "pid " << getpid() << "\nppid " << getppid() << "\nargc " << argc << "\n";
        for (int i = 0; i < argc; ++i) record << "arg " << i << " " << argv[i] << "\n";
        record << descriptors;
        if (const char* display = getenv("DISPLAY")) record << "display " << display << "\n";
        WriteWhole(stem + ".rec", record.str());
    }

    signal(SIGTERM, OnTerminate);
    const std::string settings =
        !Env("TOOL_STANDIN_SETTINGS").empty() ? Env("TOOL_STANDIN_SETTINGS") : Env("SUITE_TEST_USER_SETTINGS");
    if (!settings.empty()) {
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(settings));
    }
    if (!Env("TOOL_STANDIN_DISCOVERY_PORT").empty())
        discoverytest::UseDiscoveryPort(static_cast<unsigned short>(atoi(Env("TOOL_STANDIN_DISCOVERY_PORT").c_str())));
    QCoreApplication application(argc, argv);
    const std::string stopFile = Env("TOOL_STANDIN_STOP_FILE");

    if (!Env("TOOL_STANDIN_SEND").empty()) {
        const bool result = SendOne(Env("TOOL_STANDIN_SEND"));
        if (!stem.empty()) WriteWhole(stem + ".result", std::string("result ") + (result ? "1" : "0") + "\n");
        return 0;
    }

    const std::string serveClass = Env("TOOL_STANDIN_SERVE");
    const std::string serveHandle = Env("TOOL_STANDIN_HANDLE");
    if (!serveClass.empty() || !serveHandle.empty()) {
        const uintptr_t handle = !serveHandle.empty()
                                     ? static_cast<uintptr_t>(strtoull(serveHandle.c_str(), nullptr, 10))
                                     : static_cast<uintptr_t>(FindWindowClassID(
                                           QString::fromStdString(serveClass).toStdWString().c_str()));
        CRecordingReceiver receiver(stem + ".messages", atoi(Env("TOOL_STANDIN_DELAY_MS").c_str()));
        CIPCServer server(reinterpret_cast<HWND>(handle), &receiver);
        if (!server.IsServing()) return 4;
        if (!stem.empty()) WriteWhole(stem + ".server", "port " + std::to_string(server.GetPort()) + "\n");
        WaitForStop(stopFile);
        return 0;
    }

    if (!stopFile.empty()) WaitForStop(stopFile);
    return 0;
}
