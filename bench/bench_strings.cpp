// The string classes against the code they replaced: each row runs one
// operation on CAtlString / CAtlStringA and on the frozen former classes
// (CBaseString / CBaseStringA under bench/stringbaseline, built into this
// program only), interleaved in every repetition, and likewise the Unicode
// converters against the former ones (BaseUTFUtils), and prints the time per
// operation of both and their ratio (current / former): median and range
// over the repetitions. A ratio above 1 is slower than before.
//
// Usage: bench_strings [--tiny] [--repetitions 1-15]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BaseUTFUtils.h"
#include "CAtlString.h"
#include "CBaseString.h"
#include "UTFUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile long g_sink = 0;

// Texts of both widths for one family.
template <class S>
struct Text;
template <>
struct Text<CAtlString> {
    static const wchar_t* Short() { return L"settings/Boards/Board 1/Firmware"; }
    static const wchar_t* Needle() { return L"needle"; }
    static const wchar_t* With() { return L"pin"; }
    static const wchar_t* Format() { return L"%s=%d (%ls) %08x"; }
    static wchar_t Char() { return L'x'; }
};
template <>
struct Text<CBaseString> : Text<CAtlString> {};
template <>
struct Text<CAtlStringA> {
    static const char* Short() { return "settings/Boards/Board 1/Firmware"; }
    static const char* Needle() { return "needle"; }
    static const char* With() { return "pin"; }
    static const char* Format() { return "%s=%d (%s) %08x"; }
    static char Char() { return 'x'; }
};
template <>
struct Text<CBaseStringA> : Text<CAtlStringA> {};

// A 1000-character text with "needle" every 100 characters.
template <class S>
S Haystack() {
    S s;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 94; ++j) s += Text<S>::Char();
        s += Text<S>::Needle();
    }
    return s;
}

template <class S>
void Construct(long n) {
    for (long i = 0; i < n; ++i) {
        S s(Text<S>::Short());
        S copy(s);
        copy.SetAt(0, Text<S>::Char());  // the copy-on-write copy
        g_sink += copy.GetLength();
    }
}

template <class S>
void Append(long n) {
    for (long i = 0; i < n; ++i) {
        S s;
        for (int j = 0; j < 16; ++j) s += Text<S>::Char();
        s += Text<S>::Short();
        s.Append(Text<S>::Needle());
        g_sink += s.GetLength();
    }
}

template <class S>
void Find(long n) {
    const S hay = Haystack<S>();
    for (long i = 0; i < n; ++i) {
        int pos = hay.Find(Text<S>::Needle(), static_cast<int>(i % 50));
        pos += hay.Find(Text<S>::Char(), 95);
        pos += hay.ReverseFind(Text<S>::Needle()[0]);
        g_sink += pos + hay.Mid(pos % 900, 20).GetLength();
    }
}

template <class S>
void Replace(long n) {
    const S hay = Haystack<S>();
    for (long i = 0; i < n; ++i) {
        S s(hay);
        g_sink += s.Replace(Text<S>::Needle(), Text<S>::With());
        s.TrimRight(Text<S>::With());
        g_sink += s.GetLength();
    }
}

template <class S>
void FormatRow(long n) {
    const S name(Text<S>::Short());
    for (long i = 0; i < n; ++i) {
        S s;
        s.Format(Text<S>::Format(), name.GetString(), static_cast<int>(i), name.GetString(), static_cast<unsigned>(i));
        g_sink += s.GetLength();
    }
}

// UTF-8 into the wide string, wide text into the narrow one as UTF-8.
template <class W>
void DecodeRow(long n) {
    const char* utf8 = "caf\xC3\xA9 \xE2\x82\xAC settings/Boards/Board \xF0\x9F\x98\x80";
    for (long i = 0; i < n; ++i) {
        W s(utf8);
        g_sink += s.GetLength();
    }
}
template <class A>
void EncodeRow(long n) {
    const wchar_t* wide = L"caf\xE9 \x20AC settings/Boards/Board \x1F600";
    for (long i = 0; i < n; ++i) {
        A s(wide);
        g_sink += s.GetLength();
    }
}

// The converters on a 1000-character mixed text (ASCII, Latin, the BMP and
// above it) in strict mode, one pass each way.
struct CConverters {
    decltype(&ConvertUTF8toUTF32) utf8to32;
    decltype(&ConvertUTF32toUTF8) utf32to8;
    decltype(&ConvertUTF32toUTF16) utf32to16;
    decltype(&ConvertUTF16toUTF32) utf16to32;
};
const CConverters kCurrent = {ConvertUTF8toUTF32, ConvertUTF32toUTF8, ConvertUTF32toUTF16, ConvertUTF16toUTF32};
const CConverters kFormer = {BaseConvertUTF8toUTF32, BaseConvertUTF32toUTF8, BaseConvertUTF32toUTF16,
                             BaseConvertUTF16toUTF32};

std::vector<UTF32> MixedText() {
    const UTF32 pattern[] = {'a', 'b', ' ', 0xE9, 'c', 0x20AC, 'd', 0x1F600, 'e', 0x4E2D};
    std::vector<UTF32> text;
    for (int i = 0; i < 100; ++i) text.insert(text.end(), pattern, pattern + 10);
    return text;
}

// The text to the middle form (Unit, at most nUnitsPerChar units a
// character) and back to UTF-32, n times.
template <class Unit, class To, class Back>
void RoundTrip(To to, Back back, size_t nUnitsPerChar, long n) {
    const std::vector<UTF32> text = MixedText();
    std::vector<Unit> middle(text.size() * nUnitsPerChar);
    std::vector<UTF32> again(text.size());
    for (long i = 0; i < n; ++i) {
        const UTF32* s = text.data();
        Unit* d = middle.data();
        to(&s, s + text.size(), &d, d + middle.size(), strictConversion);
        const Unit* m = middle.data();
        UTF32* d32 = again.data();
        back(&m, d, &d32, d32 + again.size(), strictConversion);
        g_sink += d32 - again.data();
    }
}

void Utf8Row(const CConverters& c, long n) { RoundTrip<UTF8>(c.utf32to8, c.utf8to32, 4, n); }
void Utf16Row(const CConverters& c, long n) { RoundTrip<UTF16>(c.utf32to16, c.utf16to32, 2, n); }

double NanosPerOp(const std::function<void(long)>& run, long n) {
    const Clock::time_point start = Clock::now();
    run(n);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n);
}

struct Stats {
    double median = 0, low = 0, high = 0;
};

Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    Stats s;
    s.low = v.front();
    s.high = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

struct Row {
    const char* name;
    std::function<void(long)> current;
    std::function<void(long)> former;
    long count;
};

}  // namespace

int main(int argc, char** argv) {
    bool tiny = false;
    int repetitions = 7;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--tiny")) {
            tiny = true;
            repetitions = 3;
        } else if (!strcmp(argv[i], "--repetitions") && i + 1 < argc) {
            repetitions = atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--tiny] [--repetitions 1-15]\n", argv[0]);
            return 2;
        }
    }
    if (repetitions < 1 || repetitions > 15) {
        std::fprintf(stderr, "repetitions must be 1 to 15\n");
        return 2;
    }
    const std::vector<Row> rows = {
        {"wide construct+copy", Construct<CAtlString>, Construct<CBaseString>, 400000},
        {"narrow construct+copy", Construct<CAtlStringA>, Construct<CBaseStringA>, 400000},
        {"wide append", Append<CAtlString>, Append<CBaseString>, 100000},
        {"narrow append", Append<CAtlStringA>, Append<CBaseStringA>, 100000},
        {"wide find+mid", Find<CAtlString>, Find<CBaseString>, 100000},
        {"narrow find+mid", Find<CAtlStringA>, Find<CBaseStringA>, 200000},
        {"wide replace+trim", Replace<CAtlString>, Replace<CBaseString>, 20000},
        {"narrow replace+trim", Replace<CAtlStringA>, Replace<CBaseStringA>, 40000},
        {"wide format", FormatRow<CAtlString>, FormatRow<CBaseString>, 50000},
        {"narrow format", FormatRow<CAtlStringA>, FormatRow<CBaseStringA>, 100000},
        {"wide from UTF-8", DecodeRow<CAtlString>, DecodeRow<CBaseString>, 400000},
        {"narrow from wide (UTF-8)", EncodeRow<CAtlStringA>, EncodeRow<CBaseStringA>, 400000},
        {"UTF-32 to UTF-8 and back", [](long n) { Utf8Row(kCurrent, n); }, [](long n) { Utf8Row(kFormer, n); },
         20000},
        {"UTF-32 to UTF-16 and back", [](long n) { Utf16Row(kCurrent, n); }, [](long n) { Utf16Row(kFormer, n); },
         20000},
    };
    std::printf("%-26s %22s %22s %26s\n", "row", "current ns/op", "former ns/op", "ratio current/former");
    bool ok = true;
    for (const Row& row : rows) {
        const long n = tiny ? std::max(1L, row.count / 1000) : row.count;
        row.current(n / 10 + 1);  // warm-up
        row.former(n / 10 + 1);
        std::vector<double> current, former, ratio;
        for (int r = 0; r < repetitions; ++r) {
            // Alternate which side runs first.
            double t[2];
            for (int k = 0; k < 2; ++k) {
                const int side = (r + k) % 2;
                t[side] = NanosPerOp(side ? row.former : row.current, n);
            }
            const double c = t[0], f = t[1];
            current.push_back(c);
            former.push_back(f);
            ratio.push_back(f > 0 ? c / f : 0);
        }
        const Stats c = Summarise(current), f = Summarise(former), q = Summarise(ratio);
        char a[64], b[64], d[64];
        std::snprintf(a, sizeof a, "%.1f [%.1f-%.1f]", c.median, c.low, c.high);
        std::snprintf(b, sizeof b, "%.1f [%.1f-%.1f]", f.median, f.low, f.high);
        std::snprintf(d, sizeof d, "%.3f [%.3f-%.3f]", q.median, q.low, q.high);
        std::printf("%-26s %22s %22s %26s\n", row.name, a, b, d);
        if (!(q.median > 0)) ok = false;
    }
    std::printf("repetitions %d%s\n", repetitions, tiny ? " (tiny counts)" : "");
    return ok ? 0 : 1;
}
