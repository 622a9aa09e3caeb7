// Fuzzes the UTF-16 ".strings" string-table loader: the input is written as
// "<languages>/de/Fuzz.strings" and loaded through
// CResourceManagerLinux::Initialize, exactly as a program loads it.
//
// Oracles: no crash or sanitizer report; the tokenizer, driven over the same
// units the way the loader drives it, always moves forward, never fills a
// token past its buffer and always terminates it; and every pair it reads is
// what the loaded tables answer (the last pair of a key wins, in both
// directions).
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "FuzzEnv.h"
#include "LinuxLanguageTools.h"
#include "ResourceManagerLinux.h"

namespace {

const unsigned kGerman = 0x407;
// Large enough for tokens that overrun the token buffer twice over.
const size_t kMaxInput = 4 * CResourceManagerLinux::kTokenBufferSize * 2 + 16;

std::string g_languages;  // folder that holds the language folders
std::string g_stringsFile;

// The file's bytes as the loader reads them: little-endian unless a
// big-endian mark starts a file of even length; an odd last byte is dropped.
std::vector<unsigned short> Units(const uint8_t* data, size_t size) {
    const bool bigEndian = size % 2 == 0 && size >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    std::vector<unsigned short> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        const unsigned short first = data[2 * i];
        const unsigned short second = data[2 * i + 1];
        units[i] = static_cast<unsigned short>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return units;
}

// One token, with the checks on the tokenizer's contract.
int Token(const std::vector<unsigned short>& units, int start, std::vector<wchar_t>& out) {
    const int count = static_cast<int>(units.size());
    // Exactly the buffer size, on the heap: AddressSanitizer reports a write
    // past it.
    if (out.size() != CResourceManagerLinux::kTokenBufferSize) out.resize(CResourceManagerLinux::kTokenBufferSize);
    const int next = CResourceManagerLinux::_GetToken(units.data(), start, count, out.data());
    if (next >= 0 && (next <= start || next > count)) fuzzenv::Fail("token end out of order");
    if (wcsnlen(out.data(), CResourceManagerLinux::kTokenBufferSize) >= CResourceManagerLinux::kTokenBufferSize)
        fuzzenv::Fail("token not terminated");
    return next;
}

std::wstring Text(const CAtlString& s) { return std::wstring(s.GetString()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzenv::MakePrivateHome("fuzz-string-tables");
    // The language id maps onto the folder name through languages.xml.
    const std::string list = fuzzenv::SubFolder("list");
    const char xml[] = "<LanguagePacks><Language ID=\"0407\" Code=\"de\" NativeName=\"Deutsch\"/></LanguagePacks>";
    if (!fuzzenv::WriteFile(list + "/languages.xml", xml, sizeof xml - 1)) fuzzenv::Fail("languages.xml");
    CLanguageTools::OverrideLanguagesXMLPath(CAtlString(list.c_str()));
    g_languages = fuzzenv::SubFolder("Languages");
    fuzzenv::SubFolder("Languages/de");
    g_stringsFile = g_languages + "/de/Fuzz.strings";
    if (CLanguageTools::GetLocaleName(kGerman) != CAtlString(L"de"))
        fuzzenv::Fail("a languages.xml in the working directory hides the fuzzer's own");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    if (!fuzzenv::WriteFile(g_stringsFile, data, size)) fuzzenv::Fail("writing the string table");

    CResourceManagerLinux manager;
    const bool loaded = manager.Initialize(kGerman, COrnexDirectoryPath(CAtlString(g_languages.c_str())), L"Fuzz");
    if (loaded != (size > 0)) fuzzenv::Fail("a non-empty file must load, an empty one must not");
    if (!loaded) return 0;

    // The loader's loop, over the same units.
    const std::vector<unsigned short> units = Units(data, size);
    std::map<std::wstring, std::wstring> keyToValue;
    std::map<std::wstring, std::wstring> valueToKey;
    static std::vector<wchar_t> key;
    static std::vector<wchar_t> value;
    int position = !units.empty() && units[0] == 0xFEFF ? 1 : 0;
    for (;;) {
        const int afterKey = Token(units, position, key);
        if (afterKey < 0) break;
        const int afterValue = Token(units, afterKey, value);
        if (key[0] != 0) {
            keyToValue[key.data()] = value.data();
            valueToKey[value.data()] = key.data();
        }
        if (afterValue < 0) break;
        position = afterValue;
    }

    for (const auto& pair : keyToValue) {
        const std::wstring expected = pair.second.empty() ? pair.first : pair.second;
        if (Text(manager.GetTranslatedString(CAtlString(pair.first.c_str()), nullptr)) != expected)
            fuzzenv::Fail("translation differs from the last pair of its key");
    }
    for (const auto& pair : valueToKey) {
        if (Text(manager.GetUnTranslatedString(CAtlString(pair.first.c_str()))) != pair.second)
            fuzzenv::Fail("untranslation differs from the last pair of its value");
    }
    // A text that no file can hold as a key comes back unchanged.
    if (Text(manager.GetTranslatedString("", nullptr)) != L"") fuzzenv::Fail("empty key");
    return 0;
}
