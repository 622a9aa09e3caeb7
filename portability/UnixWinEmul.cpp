/*
 * Finds the path of the running program and splits it into name and folder, and packs the build
 * version into two numbers. GetAppPath is the single source of the path: it prefers the
 * /proc/self/exe link and falls back to asking ps, and the name and directory methods cut up its
 * result afresh on each call. The directory method additionally asks which when the text has no
 * slash. The version calls go through ParseAppVersion.
 */
#include "UnixWinEmul.h"
#include "UnixWinEmulTesting.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "BuildInfo.h"
#include "Process.h"

namespace {

std::atomic<bool> g_bUseProcSelfExe{true};

// Longest command line taken from the process listing, in bytes.
const size_t kMaxListingLine = 259;

// The line after the first one (the header), without its line end.
std::string SecondLine(const std::string& text) {
    // From "CMD\n/usr/bin/app -x\n" this takes "/usr/bin/app -x"; a text without a line end has no
    // second line and gives an empty one.
    size_t begin = text.find('\n');
    if (begin == std::string::npos) return std::string();
    ++begin;
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    return text.substr(begin, end - begin);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string StripLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

CAtlString FromUtf8(const std::string& text) {
    if (text.empty()) return CAtlString();
    return CAtlString(text.data(), static_cast<int>(text.size()));
}

std::string ToUtf8(const CAtlString& text) { return QString(text).toUtf8().toStdString(); }

}  // namespace

CAtlString CAppPathUtils::GetAppPath() {
    if (g_bUseProcSelfExe.load()) {
        char buffer[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
        // readlink adds no terminator and cuts silently, so a result that fills the whole buffer
        // counts as failed and the listing is used.
        if (n > 0 && static_cast<size_t>(n) < sizeof buffer) return FromUtf8(std::string(buffer, static_cast<size_t>(n)));
    }
    std::string listing;
    if (!ProcessRun::RunForOutput({"ps", "-p", std::to_string(getpid()), "-o", "cmd"}, listing)) {
        return CAtlString();
    }
    std::string line = SecondLine(listing);
    if (line.size() > kMaxListingLine) line.resize(kMaxListingLine);
    return FromUtf8(StripLineEnd(line));
}

CAtlString CAppPathUtils::GetAppName() {
    const CAtlString path = GetAppPath();
    const int slash = path.ReverseFind(L'/');
    if (slash < 0) return path;
    return path.Mid(slash + 1);
}

CAtlString CAppPathUtils::GetAppNameMinusExtension() {
    const CAtlString name = GetAppName();
    // "tool.bin.1" becomes "tool.bin", and a name starting with its only dot becomes empty.
    const int dot = name.ReverseFind(L'.');
    if (dot < 0) return name;
    return name.Left(dot);
}

CAtlString CAppPathUtils::GetAppDirectory() {
    const CAtlString path = GetAppPath();
    int slash = path.ReverseFind(L'/');
    if (slash >= 0) return path.Left(slash);
    if (path.IsEmpty()) return CAtlString();

    // A bare name: ask which file "PATH" gives for the program (the first word
    // of the command line; the rest are its arguments).
    std::string program = ToUtf8(path);
    // Without a space find gives npos and the whole text is kept.
    program = program.substr(0, program.find(' '));
    if (program.empty()) return CAtlString();
    std::string answer;
    if (!ProcessRun::RunForOutput({"which", program}, answer)) return CAtlString();
    const CAtlString resolved = FromUtf8(StripLineEnd(FirstLine(answer)));
    slash = resolved.ReverseFind(L'/');
    if (slash < 0) return CAtlString();
    return resolved.Left(slash);
}

void CAppPathUtils::ParseAppVersion(const char* version, unsigned long& high, unsigned long& low) {
    high = 0;
    low = 0;
    int parts[4] = {0, 0, 0, 0};
    // sscanf stops at the first part it cannot read and the others stay 0: "2.5" gives high 2 x
    // 65536 + 5 = 131077 and low 0.
    if (version != nullptr) sscanf(version, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    // The masks keep 16 bits of each part, so a large minor number cannot carry into the major
    // one.
    high = (static_cast<unsigned long>(parts[0]) & 0xFFFFul) * 65536ul + (static_cast<unsigned long>(parts[1]) & 0xFFFFul);
    low = (static_cast<unsigned long>(parts[2]) & 0xFFFFul) * 65536ul + (static_cast<unsigned long>(parts[3]) & 0xFFFFul);
}

void CAppPathUtils::GetAppVersion(unsigned long& high, unsigned long& low) {
    ParseAppVersion(buildVersionNumber(), high, low);
}

CAtlString CAppPathUtils::GetAppVersionString() {
    unsigned long high = 0;
    unsigned long low = 0;
    GetAppVersion(high, low);
    CAtlString text;
    // Undoes the packing: 131077 >> 16 is 2 and 131077 & 0xFFFF is 5.
    text.Format(L"%d.%d.%d.%d", static_cast<int>(high >> 16), static_cast<int>(high & 0xFFFF),
                static_cast<int>(low >> 16), static_cast<int>(low & 0xFFFF));
    return text;
}

namespace UnixWinEmulTesting {
void SetAppPathFromProcSelfExe(bool use) { g_bUseProcSelfExe.store(use); }
}  // namespace UnixWinEmulTesting
