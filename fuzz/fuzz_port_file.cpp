// Fuzzes the reader of the board service's port file
// "$HOME/.com.ornexsoft.VXSDK": the setting parser on its own (from memory),
// and the file lookups, with the input written as the file in a private
// HOME.
//
// Input: byte 0 picks the mode; in mode 1 the rest's first line (at most 64
// bytes) is the setting name and what follows it the text, otherwise the
// rest is the text and the names are the two the SDK reads.
//
// Oracles: no crash or sanitizer report; the parser agrees with a plain
// reference reading of the format; the file lookups answer what the parser
// answers for the file's text up to its first NUL.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzEnv.h"
#include "WinServerFinder.h"

namespace {

const size_t kMaxInput = 2 * static_cast<size_t>(CWinServerFinder::MAX_PORT_FILE_SIZE) + 16;
const char kPortName[] = "ServiceVXSDKPort";
const char kMulticastName[] = "ServiceVXSDKUseMulticasting";

std::string g_portFile;

// The format read the plain way: the first line containing the name decides;
// it must be name, "=", then a decimal number (strtol's reading, clamped).
int Reference(const std::string& text, const std::string& name) {
    if (name.empty()) return 0;
    size_t start = 0;
    for (;;) {
        const size_t newline = text.find('\n', start);
        const std::string line = text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
        if (line.find(name) != std::string::npos) {
            if (line.rfind(name + "=", 0) != 0) return 0;
            const char* digits = line.c_str() + name.size() + 1;
            char* stop = nullptr;
            const long value = std::strtol(digits, &stop, 10);
            if (stop == digits) return 0;
            return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
        }
        if (newline == std::string::npos) return 0;
        start = newline + 1;
    }
}

void CheckSetting(const std::string& text, const std::string& name) {
    if (CWinServerFinder::ReadSetting(text, name) != Reference(text, name))
        fuzzenv::Fail("ReadSetting differs from the reference reading");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzenv::MakePrivateHome("fuzz-port-file");
    g_portFile = CWinServerFinder::GetPortFilePath();
    if (g_portFile != fuzzenv::RootFolder() + "/.com.ornexsoft.VXSDK") fuzzenv::Fail("port file outside the private HOME");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

    if (data[0] % 2 == 1) {
        const size_t newline = rest.find('\n');
        const size_t nameLength = newline == std::string::npos ? rest.size() : newline;
        if (nameLength > 64) return 0;
        const std::string name = rest.substr(0, nameLength);
        const std::string text = newline == std::string::npos ? std::string() : rest.substr(newline + 1);
        CheckSetting(text, name);
        return 0;
    }

    CheckSetting(rest, kPortName);
    CheckSetting(rest, kMulticastName);

    if (!fuzzenv::WriteFile(g_portFile, rest.data(), rest.size())) fuzzenv::Fail("writing the port file");
    const bool readable = !rest.empty() && rest.size() <= static_cast<size_t>(CWinServerFinder::MAX_PORT_FILE_SIZE);
    const std::string text = readable ? std::string(rest.c_str()) : std::string();  // up to the first NUL
    const unsigned short expectedPort =
        readable ? static_cast<unsigned short>(static_cast<unsigned>(CWinServerFinder::ReadSetting(text, kPortName)) & 0xFFFFu)
                 : 0;
    if (CWinServerFinder::FindServerPort(L"VXSDKService", L"Software\\Key", L"ServiceVXSDKPort", true) != expectedPort)
        fuzzenv::Fail("the port from the file differs from the parsed setting");
    if (CWinServerFinder::FindServerPort(L"VXSDKService", L"Software\\Key", nullptr, true) != 0)
        fuzzenv::Fail("no value name must give no port");
    const bool expectedUse = !readable || CWinServerFinder::ReadSetting(text, kMulticastName) == 0;
    if (CWinServerFinder::UseWinServerFinder() != expectedUse)
        fuzzenv::Fail("the multicast switch differs from the parsed setting");
    return 0;
}
