// Fuzzes the Unicode converters and the string classes' conversions on
// outside bytes: the input is taken as UTF-8, as UTF-16 units and as UTF-32
// values and goes through every converter in both modes with several target
// sizes, then into CAtlString and CAtlStringA.
//
// Oracles: no crash or sanitizer report; every converter keeps both cursors
// inside their buffers and returns one of the four result codes; strict
// UTF-8 decoding yields only scalar values (no surrogate, nothing above
// U+10FFFF); those values come back unchanged through UTF-8 and through
// UTF-16; a CAtlString built from the bytes holds exactly the decoded values,
// and the narrow string made from it as UTF-8 decodes back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CAtlString.h"
#include "UTFUtils.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

template <class S, class T, class F>
std::vector<T> Run(F convert, const std::vector<S>& in, size_t room, ConversionFlags flags, ConversionResult* out) {
    std::vector<T> target(room + 1);
    const S* src = in.data();
    T* dst = target.data();
    ConversionResult r = convert(&src, in.data() + in.size(), &dst, target.data() + room, flags);
    Check(r >= conversionOK && r <= sourceIllegal);
    Check(src >= in.data() && src <= in.data() + in.size());
    Check(dst >= target.data() && dst <= target.data() + room);
    if (r == conversionOK) Check(src == in.data() + in.size());
    target.resize(static_cast<size_t>(dst - target.data()));
    if (out) *out = r;
    return target;
}

bool IsScalar(UTF32 ch) { return ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::vector<UTF8> u8(data, data + size);
    std::vector<UTF16> u16(size / 2);
    if (!u16.empty()) memcpy(u16.data(), data, u16.size() * 2);
    std::vector<UTF32> u32(size / 4);
    if (!u32.empty()) memcpy(u32.data(), data, u32.size() * 4);

    const size_t rooms[] = {0, 1, 3, 4 * size + 4};
    for (ConversionFlags flags : {strictConversion, lenientConversion}) {
        for (size_t room : rooms) {
            Run<UTF8, UTF16>(ConvertUTF8toUTF16, u8, room, flags, nullptr);
            Run<UTF8, UTF32>(ConvertUTF8toUTF32, u8, room, flags, nullptr);
            Run<UTF16, UTF8>(ConvertUTF16toUTF8, u16, room, flags, nullptr);
            Run<UTF16, UTF32>(ConvertUTF16toUTF32, u16, room, flags, nullptr);
            Run<UTF32, UTF8>(ConvertUTF32toUTF8, u32, room, flags, nullptr);
            Run<UTF32, UTF16>(ConvertUTF32toUTF16, u32, room, flags, nullptr);
        }
    }
    isLegalUTF8Sequence(u8.data(), u8.data() + u8.size());

    // Strict decoding yields scalar values, which survive both encoders.
    const std::vector<UTF32> decoded = Run<UTF8, UTF32>(ConvertUTF8toUTF32, u8, size, strictConversion, nullptr);
    for (UTF32 ch : decoded) Check(IsScalar(ch));
    ConversionResult r;
    const std::vector<UTF8> encoded = Run<UTF32, UTF8>(ConvertUTF32toUTF8, decoded, 4 * decoded.size(), strictConversion, &r);
    Check(r == conversionOK);
    Check(Run<UTF8, UTF32>(ConvertUTF8toUTF32, encoded, decoded.size(), strictConversion, &r) == decoded);
    Check(r == conversionOK);
    const std::vector<UTF16> units = Run<UTF32, UTF16>(ConvertUTF32toUTF16, decoded, 2 * decoded.size(), strictConversion, &r);
    Check(r == conversionOK);
    Check(Run<UTF16, UTF32>(ConvertUTF16toUTF32, units, decoded.size(), strictConversion, &r) == decoded);
    Check(r == conversionOK);

    // The string classes decode the same values and convert them back.
    const CAtlString wide(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Check(wide.GetLength() == static_cast<int>(decoded.size()));
    for (size_t i = 0; i < decoded.size(); ++i) Check(static_cast<UTF32>(wide[static_cast<int>(i)]) == decoded[i]);
    const CAtlStringA narrow(wide.GetString());  // UTF-8, up to the first 0 character
    const CAtlString back(narrow);
    Check(wcscmp(back.GetString(), wide.GetString()) == 0);
    const CAtlStringA cut(wide);  // low 8 bits
    Check(cut.GetLength() == static_cast<int>(wcslen(wide.GetString())));
    return 0;
}
