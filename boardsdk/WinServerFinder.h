// The board service's TCP port as the SDK looks it up: the per-user port
// file "$HOME/.com.ornexsoft.VXSDK", its switch to multicast discovery, and
// the thread that polls the file while the service cannot be reached.
//
// File format: one setting per line, "\n" between lines (a trailing "\r"
// is harmless), for example
//     ServiceVXSDKPort=50123
//     ServiceVXSDKUseMulticasting=0
// For each setting only the first line that contains its name counts; that
// line must start with the name, "=" and a decimal number, else the setting
// reads 0.
#pragma once

#include <string>

#include "ThreadBase.h"

class CWinServerFinderCallbackIntf {
public:
    virtual ~CWinServerFinderCallbackIntf() {}
    // A port was found in the file. True means the engine is connected and
    // the polling ends.
    virtual bool OnWinServerPortFound(unsigned short port) = 0;
};

class CWinServerFinder : public CThreadBase {
public:
    // Poll period of the thread.
    static constexpr unsigned int POLL_PERIOD_IN_MILLIS = 200;
    // A port file larger than this, or one that is not a regular file, is
    // not read (it counts as no file).
    static constexpr long MAX_PORT_FILE_SIZE = 64 * 1024;

    // Copies every string (a null string stays null). The thread is not
    // started.
    CWinServerFinder(CWinServerFinderCallbackIntf* callback, const wchar_t* serviceName, const wchar_t* const* keyPaths,
                     int keyPathCount, const wchar_t* valueName, bool flag);
    // Stops and joins the thread, then frees the copies.
    ~CWinServerFinder() override;

    // Every poll period: one lookup per key path while a service name and at
    // least one key path are set; ends when the callback returns true or the
    // stop event fires.
    void Run() override;

    // The port in the port file for the setting named `valueName`, 0 when
    // there is none. Only the value name is used; null gives 0.
    static unsigned short FindServerPort(const wchar_t* serviceName, const wchar_t* keyPath, const wchar_t* valueName,
                                         bool flag);
    // True when the port file is to be used: "ServiceVXSDKUseMulticasting"
    // is absent or 0, or there is no file. False when it is non-zero.
    static bool UseWinServerFinder();
    // "127.0.0.1", in a process-wide buffer.
    static const char* GetClientIPAddressAsString();
    // Always 0.
    unsigned short GetServerPortNumber() { return 0; }

    // The port file's path: "$HOME/.com.ornexsoft.VXSDK"; empty when HOME
    // is unset or empty.
    static std::string GetPortFilePath();
    // The number of the first line of `text` that contains `name`, parsed
    // as name + "=" + decimal; 0 when there is no such line or it does not
    // parse. Values beyond int are clamped to int.
    static int ReadSetting(const std::string& text, const std::string& name);

protected:
    // The wait before each round of lookups: on the stop event, for one poll
    // period. A seam for tests, which record the period the thread uses.
    virtual int WaitForNextLookup(LINUX_EVENT_HANDLE** handles, unsigned int timeoutMs) {
        return WaitForEvents(handles, 1, timeoutMs);
    }

private:
    static bool ReadPortFile(std::string* text);

    CWinServerFinderCallbackIntf* m_pCallback;
    wchar_t* m_pszServiceName;
    wchar_t** m_ppszKeyPaths;
    int m_iKeyPathCount;
    wchar_t* m_pszValueName;
    bool m_bFlag;

    static char m_szClientIPAddress[16];
};
