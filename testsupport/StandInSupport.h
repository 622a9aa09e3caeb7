// Test helpers around the tool stand-in (tools/toolstandin): copies of it
// under tools' names, starting and stopping it, reading what it recorded.
#pragma once

#include <sys/types.h>

#include <atomic>

#include <map>
#include <string>
#include <vector>

#include "libAppCommunicator.h"

namespace standin {

// The built stand-in.
std::string Program();
// Copies the stand-in to dir/name (folders created), mode 0755.
std::string CopyAs(const std::string& dir, const std::string& name);

// What one run of the stand-in recorded.
struct SRecord {
    pid_t pid = 0;
    pid_t ppid = 0;
    std::vector<std::string> argv;
    std::vector<int> descriptors;
    // Its DISPLAY, when it had one.
    bool hasDisplay = false;
    std::string display;
};
bool ParseRecord(const std::string& text, SRecord* record);

// A stand-in started by the test (fork and execve, no shell), with its own
// environment additions, recording into a folder of its own.
class CStandIn {
public:
    // env: NAME=value entries added to the test's environment. recordDir:
    // where it records (a new folder below the test's root when empty).
    CStandIn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& recordDir = std::string());
    ~CStandIn();  // Stop

    pid_t Pid() const { return m_Pid; }
    const std::string& RecordDir() const { return m_sRecordDir; }
    // dir/<name>.<pid>.<suffix>
    std::string File(const std::string& suffix) const;
    // Waits (bounded) until File(suffix) exists; false when it never came.
    bool WaitForFile(const std::string& suffix) const;
    // The port it serves on (after WaitForFile("server")); 0 when none.
    unsigned short ServerPort() const;
    // The lines of File("messages"), after waiting until at least `count` exist.
    std::vector<std::string> Messages(size_t count) const;
    // Asks it to end and collects it.
    void Stop();
    // Whether it ended by itself within the wait bound; its exit status.
    bool WaitForExit(int* status);

private:
    pid_t m_Pid = -1;      // -1 once collected
    pid_t m_FilePid = -1;  // the id its files are named by
    std::string m_sName;
    std::string m_sRecordDir;
    std::string m_sStopFile;
};

// A receiver that only counts what it is handed.
class CCountingReceiver : public IIPCEventInterface {
public:
    void OnIPCMessageReceived(unsigned) override { ++m_iCount; }
    void OnIPCMessageReceived(unsigned, int*, int) override { ++m_iCount; }
    std::atomic<int> m_iCount{0};
};

// Waits (bounded, about 20 s) until path exists.
bool WaitForPath(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);
// Descriptors of this process that are sockets.
int CountOwnSockets();
// Waits (bounded) until process pid is gone (not necessarily our child).
bool WaitUntilGone(pid_t pid);

}  // namespace standin

namespace standin {
// The discovery group port this test binary uses (given to stand-ins).
unsigned short DiscoveryPort();
}  // namespace standin
