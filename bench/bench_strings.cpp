// The string classes and the Unicode converters beside real peers doing the
// same work, in the same run: each row runs one operation on CAtlString /
// CAtlStringA (or one converter of UTFUtils) and the same operation on
// std::wstring / std::string, on Qt's own string of that width (QString, whose
// characters are UTF-16, beside the wide class; QByteArray beside the narrow
// one) and, for conversions, on glibc's iconv and the C library's
// mbstowcs / wcstombs in the C.UTF-8 locale, where each does that work. The
// implementations of a row run interleaved in every repetition (which one
// starts rotates), and every run's result is checked against ours: a
// difference is an error exit.
//
// Printed per row and implementation: nanoseconds per operation and, for a
// peer, ours / peer (above 1: ours is slower), each as the median
// [lowest-highest] over the repetitions. A row that is behind its peers by a
// rule of the classes says so under its figures. The run ends with one line
//   summary strings_<row> ns=<ours> x_<peer>=<ours/peer> ...
// per row (medians), which scripts/bench-ab compares between two builds.
//
// Usage: bench_strings [--tiny] [--repetitions 1-15]
#include <iconv.h>
#include <langinfo.h>

#include <QByteArray>
#include <QString>
#include <QVector>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "CAtlString.h"
#include "UTFUtils.h"

namespace {

using bench::SpreadOf;
using bench::SpreadText;
using bench::SSpread;

using Clock = std::chrono::steady_clock;

// What one run of an implementation produced: its last result as code units
// (compared between implementations) and a sum over every operation (keeps
// the work from being optimised away, and is compared too).
struct Result {
    std::u32string units;
    long sum = 0;
    bool operator==(const Result& o) const { return units == o.units && sum == o.sum; }
};
using Impl = std::function<Result(long)>;

// ---- the texts, in each character type ----

template <class C>
struct Texts {
    const C* shortText;
    const C* needle;
    const C* with;
    C ch;
};
#define BENCH_TEXTS(P) {P##"settings/Boards/Board 1/Firmware", P##"needle", P##"pin", P##'x'}
const Texts<char> kTextsA = BENCH_TEXTS();
const Texts<wchar_t> kTextsW = BENCH_TEXTS(L);
const Texts<char16_t> kTexts16 = BENCH_TEXTS(u);
#undef BENCH_TEXTS

// A 1000-character text with "needle" every 100 characters.
template <class C>
std::basic_string<C> HaystackText(const Texts<C>& t) {
    std::basic_string<C> s;
    for (int i = 0; i < 10; ++i) s += std::basic_string<C>(94, t.ch) + t.needle;
    return s;
}

template <class C>
std::u32string UnitsOf(const C* p, size_t n) {
    std::u32string u(n, 0);
    for (size_t i = 0; i < n; ++i) u[i] = static_cast<char32_t>(static_cast<std::make_unsigned_t<C>>(p[i]));
    return u;
}

// ---- one adapter per string type: the same operation by its own API ----

// CAtlString and CAtlStringA.
template <class S, class C>
struct Ours {
    typedef S Str;
    typedef C Char;
    static S Make(const C* p) { return S(p); }
    static S Make(const std::basic_string<C>& s) { return S(s.c_str(), static_cast<int>(s.size())); }
    static void SetFirst(S& s, C c) { s.SetAt(0, c); }
    static int Length(const S& s) { return s.GetLength(); }
    static int First(const S& s) { return s[0]; }
    static void Add(S& s, C c) { s += c; }
    static void Add(S& s, const C* p) { s += p; }
    static void AppendText(S& s, const C* p) { s.Append(p); }
    static int Find(const S& s, const C* p, int from) { return s.Find(p, from); }
    static int Find(const S& s, C c, int from) { return s.Find(c, from); }
    static int ReverseFind(const S& s, C c) { return s.ReverseFind(c); }
    static S Mid(const S& s, int first, int count) { return s.Mid(first, count); }
    static int Replace(S& s, const C* from, const C* to) { return s.Replace(from, to); }
    static void TrimRight(S& s, const C* set) { s.TrimRight(set); }
    static std::u32string Units(const S& s) { return UnitsOf(s.GetString(), static_cast<size_t>(s.GetLength())); }
};

// std::basic_string.
template <class C>
struct Std {
    typedef std::basic_string<C> Str;
    typedef C Char;
    static int Pos(size_t p) { return p == Str::npos ? -1 : static_cast<int>(p); }
    static Str Make(const C* p) { return Str(p); }
    static Str Make(const Str& s) { return s; }
    static void SetFirst(Str& s, C c) { s[0] = c; }
    static int Length(const Str& s) { return static_cast<int>(s.size()); }
    static int First(const Str& s) { return s[0]; }
    static void Add(Str& s, C c) { s += c; }
    static void Add(Str& s, const C* p) { s += p; }
    static void AppendText(Str& s, const C* p) { s.append(p); }
    static int Find(const Str& s, const C* p, int from) { return Pos(s.find(p, static_cast<size_t>(from))); }
    static int Find(const Str& s, C c, int from) { return Pos(s.find(c, static_cast<size_t>(from))); }
    static int ReverseFind(const Str& s, C c) { return Pos(s.rfind(c)); }
    static Str Mid(const Str& s, int first, int count) { return s.substr(static_cast<size_t>(first), count); }
    static int Replace(Str& s, const C* from, const C* to) {
        const size_t nFrom = std::char_traits<C>::length(from), nTo = std::char_traits<C>::length(to);
        int count = 0;
        for (size_t p = 0; (p = s.find(from, p, nFrom)) != Str::npos; p += nTo, ++count) s.replace(p, nFrom, to, nTo);
        return count;
    }
    static void TrimRight(Str& s, const C* set) { s.erase(s.find_last_not_of(set) + 1); }
    static std::u32string Units(const Str& s) { return UnitsOf(s.data(), s.size()); }
};

// QString, with the texts in its own width (UTF-16).
struct QtWide {
    typedef QString Str;
    typedef char16_t Char;
    static const QChar* Q(const char16_t* p) { return reinterpret_cast<const QChar*>(p); }
    static int Len(const char16_t* p) { return static_cast<int>(std::char_traits<char16_t>::length(p)); }
    static QString Make(const char16_t* p) { return QString(Q(p)); }
    static QString Make(const std::u16string& s) { return QString(Q(s.data()), static_cast<int>(s.size())); }
    static void SetFirst(QString& s, char16_t c) { s[0] = QChar(c); }
    static int Length(const QString& s) { return s.size(); }
    static int First(const QString& s) { return s[0].unicode(); }
    static void Add(QString& s, char16_t c) { s += QChar(c); }
    static void Add(QString& s, const char16_t* p) { s.append(Q(p), Len(p)); }
    static void AppendText(QString& s, const char16_t* p) { s.append(Q(p), Len(p)); }
    static int Find(const QString& s, const char16_t* p, int from) { return s.indexOf(QStringView(p), from); }
    static int Find(const QString& s, char16_t c, int from) { return s.indexOf(QChar(c), from); }
    static int ReverseFind(const QString& s, char16_t c) { return s.lastIndexOf(QChar(c)); }
    static QString Mid(const QString& s, int first, int count) { return s.mid(first, count); }
    // QString::replace gives no count; the change of length does.
    static int Replace(QString& s, const char16_t* from, const char16_t* to) {
        const int before = s.size(), nFrom = Len(from), nTo = Len(to);
        s.replace(Q(from), nFrom, Q(to), nTo);
        return nFrom == nTo ? 0 : (before - s.size()) / (nFrom - nTo);
    }
    static void TrimRight(QString& s, const char16_t* set) {
        const QStringView targets(set);
        int n = s.size();
        while (n > 0 && targets.contains(s[n - 1])) --n;
        s.truncate(n);
    }
    static std::u32string Units(const QString& s) {
        const QVector<uint> ucs4 = s.toUcs4();
        return std::u32string(ucs4.begin(), ucs4.end());
    }
};

// QByteArray.
struct QtNarrow {
    typedef QByteArray Str;
    typedef char Char;
    static QByteArray Make(const char* p) { return QByteArray(p); }
    static QByteArray Make(const std::string& s) { return QByteArray(s.data(), static_cast<int>(s.size())); }
    static void SetFirst(QByteArray& s, char c) { s[0] = c; }
    static int Length(const QByteArray& s) { return s.size(); }
    static int First(const QByteArray& s) { return s[0]; }
    static void Add(QByteArray& s, char c) { s += c; }
    static void Add(QByteArray& s, const char* p) { s += p; }
    static void AppendText(QByteArray& s, const char* p) { s.append(p); }
    static int Find(const QByteArray& s, const char* p, int from) { return s.indexOf(p, from); }
    static int Find(const QByteArray& s, char c, int from) { return s.indexOf(c, from); }
    static int ReverseFind(const QByteArray& s, char c) { return s.lastIndexOf(c); }
    static QByteArray Mid(const QByteArray& s, int first, int count) { return s.mid(first, count); }
    static int Replace(QByteArray& s, const char* from, const char* to) {
        const int before = s.size(), nFrom = static_cast<int>(strlen(from)), nTo = static_cast<int>(strlen(to));
        s.replace(from, to);
        return nFrom == nTo ? 0 : (before - s.size()) / (nFrom - nTo);
    }
    static void TrimRight(QByteArray& s, const char* set) {
        int n = s.size();
        while (n > 0 && strchr(set, s[n - 1])) --n;
        s.truncate(n);
    }
    static std::u32string Units(const QByteArray& s) { return UnitsOf(s.constData(), static_cast<size_t>(s.size())); }
};

// ---- the string rows, written once over the adapters ----

// A string made from a C text, copied, and the copy changed (where the type
// shares blocks, that change is the copy's own copy).
template <class A>
Result Construct(const Texts<typename A::Char>& t, long n) {
    Result r;
    for (long i = 0; i < n; ++i) {
        typename A::Str s = A::Make(t.shortText);
        typename A::Str copy(s);
        A::SetFirst(copy, t.ch);
        r.sum += A::Length(copy) + A::First(s);
        if (i == n - 1) r.units = A::Units(copy);
    }
    return r;
}

// Sixteen single characters, then two texts, onto an empty string.
template <class A>
Result Append(const Texts<typename A::Char>& t, long n) {
    Result r;
    for (long i = 0; i < n; ++i) {
        typename A::Str s;
        for (int j = 0; j < 16; ++j) A::Add(s, t.ch);
        A::Add(s, t.shortText);
        A::AppendText(s, t.needle);
        r.sum += A::Length(s);
        if (i == n - 1) r.units = A::Units(s);
    }
    return r;
}

// A text searched from a varying start, a character forwards and backwards,
// and 20 characters taken out of the 1000-character haystack.
template <class A>
Result Find(const Texts<typename A::Char>& t, long n) {
    const typename A::Str hay = A::Make(HaystackText(t));
    Result r;
    int pos = 0;
    for (long i = 0; i < n; ++i) {
        pos = A::Find(hay, t.needle, static_cast<int>(i % 50));
        pos += A::Find(hay, t.ch, 95);
        pos += A::ReverseFind(hay, t.needle[0]);
        r.sum += pos + A::Length(A::Mid(hay, pos % 900, 20));
    }
    r.units = A::Units(A::Mid(hay, pos % 900, 20));
    return r;
}

// The haystack copied, its ten "needle" replaced by "pin", and the trailing
// characters of "pin" trimmed.
template <class A>
Result Replace(const Texts<typename A::Char>& t, long n) {
    const typename A::Str hay = A::Make(HaystackText(t));
    Result r;
    for (long i = 0; i < n; ++i) {
        typename A::Str s(hay);
        r.sum += A::Replace(s, t.needle, t.with);
        A::TrimRight(s, t.with);
        r.sum += A::Length(s);
        if (i == n - 1) r.units = A::Units(s);
    }
    return r;
}

// Two strings, a decimal and a hexadecimal number formatted. Ours takes the
// wide format's "%s" as a wide text; the peers are given "%ls".
Result FormatOursW(long n) {
    const CAtlString name(kTextsW.shortText);
    Result r;
    CAtlString s;
    for (long i = 0; i < n; ++i) {
        s.Format(L"%s=%d (%ls) %08x", name.GetString(), static_cast<int>(i), name.GetString(),
                 static_cast<unsigned>(i));
        r.sum += s.GetLength();
    }
    r.units = Ours<CAtlString, wchar_t>::Units(s);
    return r;
}
Result FormatOursA(long n) {
    const CAtlStringA name(kTextsA.shortText);
    Result r;
    CAtlStringA s;
    for (long i = 0; i < n; ++i) {
        s.Format("%s=%d (%s) %08x", name.GetString(), static_cast<int>(i), name.GetString(), static_cast<unsigned>(i));
        r.sum += s.GetLength();
    }
    r.units = Ours<CAtlStringA, char>::Units(s);
    return r;
}
// std::basic_string has no formatting of its own: the C library's into a
// stack buffer, then the string.
Result FormatStdW(long n) {
    const std::wstring name(kTextsW.shortText);
    Result r;
    std::wstring s;
    for (long i = 0; i < n; ++i) {
        wchar_t buf[256];
        const int len = swprintf(buf, 256, L"%ls=%d (%ls) %08x", name.c_str(), static_cast<int>(i), name.c_str(),
                                 static_cast<unsigned>(i));
        s.assign(buf, static_cast<size_t>(std::max(len, 0)));
        r.sum += static_cast<long>(s.size());
    }
    r.units = Std<wchar_t>::Units(s);
    return r;
}
Result FormatStdA(long n) {
    const std::string name(kTextsA.shortText);
    Result r;
    std::string s;
    for (long i = 0; i < n; ++i) {
        char buf[256];
        const int len = snprintf(buf, sizeof buf, "%s=%d (%s) %08x", name.c_str(), static_cast<int>(i), name.c_str(),
                                 static_cast<unsigned>(i));
        s.assign(buf, static_cast<size_t>(std::max(len, 0)));
        r.sum += static_cast<long>(s.size());
    }
    r.units = Std<char>::Units(s);
    return r;
}
// QString::asprintf's "%ls" takes UTF-16.
Result FormatQt(long n) {
    const QString name = QtWide::Make(kTexts16.shortText);
    const ushort* name16 = name.utf16();
    Result r;
    QString s;
    for (long i = 0; i < n; ++i) {
        // The compiler checks "%ls" against wchar_t*, as for printf.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        s = QString::asprintf("%ls=%d (%ls) %08x", name16, static_cast<int>(i), name16, static_cast<unsigned>(i));
#pragma GCC diagnostic pop
        r.sum += s.size();
    }
    r.units = QtWide::Units(s);
    return r;
}

// ---- conversions ----

// Big-endian hosts would need the BE names; the units are in host order.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char* const kIconvUtf16 = "UTF-16BE";
const char* const kIconvUtf32 = "UTF-32BE";
#else
const char* const kIconvUtf16 = "UTF-16LE";
const char* const kIconvUtf32 = "UTF-32LE";
#endif

// One iconv descriptor per direction, opened once.
class CIconv {
public:
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)), m_to(to), m_from(from) {}
    ~CIconv() {
        if (Ok()) iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    const char* Name() const { return m_from; }
    const char* To() const { return m_to; }
    // Converts nIn bytes into out (room for nOut bytes); the bytes written,
    // or -1 when iconv stops early.
    long Convert(const void* in, size_t nIn, void* out, size_t nOut) const {
        char* src = const_cast<char*>(static_cast<const char*>(in));
        char* dst = static_cast<char*>(out);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &src, &nIn, &dst, &nOut) == static_cast<size_t>(-1) || nIn != 0) return -1;
        return dst - static_cast<char*>(out);
    }

private:
    iconv_t m_cd;
    const char* m_to;
    const char* m_from;
};

// The descriptors, opened in main once the locale is set.
struct CIconvs {
    CIconv utf8to32{kIconvUtf32, "UTF-8"}, utf32to8{"UTF-8", kIconvUtf32};
    CIconv utf8to16{kIconvUtf16, "UTF-8"}, utf16to8{"UTF-8", kIconvUtf16};
    CIconv utf32to16{kIconvUtf16, kIconvUtf32}, utf16to32{kIconvUtf32, kIconvUtf16};
    std::vector<const CIconv*> All() const {
        return {&utf8to32, &utf32to8, &utf8to16, &utf16to8, &utf32to16, &utf16to32};
    }
};
const CIconvs* g_iconv = nullptr;

// A conversion step that went wrong: printed, and the run ends with an error.
bool g_failed = false;
void Fail(const char* what) {
    if (!g_failed) std::fprintf(stderr, "bench_strings: %s\n", what);
    g_failed = true;
}

// The short mixed text of the class conversions: ASCII, Latin, the BMP and
// above it.
const char* const kShortUtf8 = "caf\xC3\xA9 \xE2\x82\xAC settings/Boards/Board \xF0\x9F\x98\x80";
const wchar_t* const kShortWide = L"caf\xE9 \x20AC settings/Boards/Board \x1F600";

// CAtlString from UTF-8 and its peers.
Result WideFromUtf8Ours(long n) {
    Result r;
    for (long i = 0; i < n; ++i) {
        CAtlString s(kShortUtf8);
        r.sum += s[0];
        if (i == n - 1) r.units = Ours<CAtlString, wchar_t>::Units(s);
    }
    return r;
}
Result WideFromUtf8Mbstowcs(long n) {
    Result r;
    for (long i = 0; i < n; ++i) {
        wchar_t buf[128];
        const size_t len = mbstowcs(buf, kShortUtf8, 128);
        if (len == static_cast<size_t>(-1)) Fail("mbstowcs refused the UTF-8 text");
        std::wstring s(buf, len == static_cast<size_t>(-1) ? 0 : len);
        r.sum += s.empty() ? 0 : s[0];
        if (i == n - 1) r.units = Std<wchar_t>::Units(s);
    }
    return r;
}
Result WideFromUtf8Iconv(long n) {
    Result r;
    const size_t nIn = strlen(kShortUtf8);
    for (long i = 0; i < n; ++i) {
        wchar_t buf[128];
        const long bytes = g_iconv->utf8to32.Convert(kShortUtf8, nIn, buf, sizeof buf);
        if (bytes < 0) Fail("iconv refused the UTF-8 text");
        std::wstring s(buf, static_cast<size_t>(std::max(bytes, 0L)) / sizeof(wchar_t));
        r.sum += s.empty() ? 0 : s[0];
        if (i == n - 1) r.units = Std<wchar_t>::Units(s);
    }
    return r;
}
// QString's width is UTF-16: the same decoding into its own characters. (The
// sums of this row add each result's first character: the lengths differ.)
Result WideFromUtf8Qt(long n) {
    Result r;
    for (long i = 0; i < n; ++i) {
        QString s = QString::fromUtf8(kShortUtf8);
        r.sum += s.isEmpty() ? 0 : s[0].unicode();
        if (i == n - 1) r.units = QtWide::Units(s);
    }
    return r;
}

// CAtlStringA from wide text (UTF-8) and its peers.
Result NarrowFromWideOurs(long n) {
    Result r;
    for (long i = 0; i < n; ++i) {
        CAtlStringA s(kShortWide);
        r.sum += s.GetLength();
        if (i == n - 1) r.units = Ours<CAtlStringA, char>::Units(s);
    }
    return r;
}
// Measured first, as ours does, then converted into the string.
Result NarrowFromWideWcstombs(long n) {
    Result r;
    for (long i = 0; i < n; ++i) {
        const size_t len = wcstombs(nullptr, kShortWide, 0);
        if (len == static_cast<size_t>(-1)) Fail("wcstombs refused the wide text");
        std::string s(len == static_cast<size_t>(-1) ? 0 : len, '\0');
        if (!s.empty()) wcstombs(&s[0], kShortWide, s.size());
        r.sum += static_cast<long>(s.size());
        if (i == n - 1) r.units = Std<char>::Units(s);
    }
    return r;
}
Result NarrowFromWideIconv(long n) {
    Result r;
    const size_t nIn = wcslen(kShortWide) * sizeof(wchar_t);
    for (long i = 0; i < n; ++i) {
        char buf[256];
        const long bytes = g_iconv->utf32to8.Convert(kShortWide, nIn, buf, sizeof buf);
        if (bytes < 0) Fail("iconv refused the wide text");
        std::string s(buf, static_cast<size_t>(std::max(bytes, 0L)));
        r.sum += static_cast<long>(s.size());
        if (i == n - 1) r.units = Std<char>::Units(s);
    }
    return r;
}
Result NarrowFromWideQt(long n) {
    const QString text = QString::fromWCharArray(kShortWide);
    Result r;
    for (long i = 0; i < n; ++i) {
        QByteArray s = text.toUtf8();
        r.sum += s.size();
        if (i == n - 1) r.units = QtNarrow::Units(s);
    }
    return r;
}

// The raw converters on a 1000-character mixed text, one direction each,
// into a buffer made before the loop (Qt's return a new string or vector).
// The three forms are made by Qt, so that a fault of ours cannot shape the
// inputs. mbstowcs reads the UTF-8 form as a C text.
template <class T>
const std::vector<T>& Mixed();
template <>
const std::vector<UTF32>& Mixed() {
    static const std::vector<UTF32> text = [] {
        const UTF32 pattern[] = {'a', 'b', ' ', 0xE9, 'c', 0x20AC, 'd', 0x1F600, 'e', 0x4E2D};
        std::vector<UTF32> t;
        for (int i = 0; i < 100; ++i) t.insert(t.end(), pattern, pattern + 10);
        return t;
    }();
    return text;
}
const QString& MixedQt() {
    static const QString text = QString::fromUcs4(Mixed<UTF32>().data(), static_cast<int>(Mixed<UTF32>().size()));
    return text;
}
template <>
const std::vector<UTF16>& Mixed() {
    static const std::vector<UTF16> text(MixedQt().utf16(), MixedQt().utf16() + MixedQt().size());
    return text;
}
const char* MixedUtf8Terminated() {
    static const QByteArray text = MixedQt().toUtf8();
    return text.constData();
}
template <>
const std::vector<UTF8>& Mixed() {
    static const std::vector<UTF8> text(MixedUtf8Terminated(), MixedUtf8Terminated() + strlen(MixedUtf8Terminated()));
    return text;
}

// Ours: ConvertXtoY from In units to Out units.
template <class In, class Out>
Result ConvertOurs(ConversionResult (*convert)(const In**, const In*, Out**, Out*, ConversionFlags), long n) {
    const std::vector<In>& in = Mixed<In>();
    const size_t nIn = in.size();
    std::vector<Out> out(nIn * 4);
    Result r;
    long written = 0;
    for (long i = 0; i < n; ++i) {
        const In* s = in.data();
        Out* d = out.data();
        if (convert(&s, s + nIn, &d, d + out.size(), strictConversion) != conversionOK)
            Fail("a converter of ours stopped early");
        written = d - out.data();
        r.sum += written;
    }
    r.units = UnitsOf(out.data(), static_cast<size_t>(written));
    return r;
}
template <class In, class Out>
Result ConvertIconv(const CIconv& cd, long n) {
    const std::vector<In>& in = Mixed<In>();
    std::vector<Out> out(in.size() * 4);
    Result r;
    long written = 0;
    for (long i = 0; i < n; ++i) {
        const long bytes = cd.Convert(in.data(), in.size() * sizeof(In), out.data(), out.size() * sizeof(Out));
        if (bytes < 0) Fail("iconv stopped early");
        written = std::max(bytes, 0L) / static_cast<long>(sizeof(Out));
        r.sum += written;
    }
    r.units = UnitsOf(out.data(), static_cast<size_t>(written));
    return r;
}
// mbstowcs / wcstombs read up to the text's 0 terminator.
Result Utf8to32Mbstowcs(long n) {
    std::vector<wchar_t> out(Mixed<UTF8>().size() + 1);
    Result r;
    size_t written = 0;
    for (long i = 0; i < n; ++i) {
        written = mbstowcs(out.data(), MixedUtf8Terminated(), out.size());
        if (written == static_cast<size_t>(-1)) {
            Fail("mbstowcs refused the UTF-8 text");
            written = 0;
        }
        r.sum += static_cast<long>(written);
    }
    r.units = UnitsOf(out.data(), written);
    return r;
}
Result Utf32to8Wcstombs(long n) {
    const std::wstring in(Mixed<UTF32>().begin(), Mixed<UTF32>().end());
    std::vector<char> out(in.size() * 4 + 1);
    Result r;
    size_t written = 0;
    for (long i = 0; i < n; ++i) {
        written = wcstombs(out.data(), in.c_str(), out.size());
        if (written == static_cast<size_t>(-1)) {
            Fail("wcstombs refused the wide text");
            written = 0;
        }
        r.sum += static_cast<long>(written);
    }
    r.units = UnitsOf(out.data(), written);
    return r;
}
Result Utf8to16Qt(long n) {
    Result r;
    QString s;
    for (long i = 0; i < n; ++i) {
        s = QString::fromUtf8(MixedUtf8Terminated(), static_cast<int>(Mixed<UTF8>().size()));
        r.sum += s.size();
    }
    r.units = UnitsOf(s.utf16(), static_cast<size_t>(s.size()));
    return r;
}
Result Utf16to8Qt(long n) {
    const QString& in = MixedQt();
    Result r;
    QByteArray s;
    for (long i = 0; i < n; ++i) {
        s = in.toUtf8();
        r.sum += s.size();
    }
    r.units = QtNarrow::Units(s);
    return r;
}
Result Utf32to16Qt(long n) {
    Result r;
    QString s;
    for (long i = 0; i < n; ++i) {
        s = QString::fromUcs4(Mixed<UTF32>().data(), static_cast<int>(Mixed<UTF32>().size()));
        r.sum += s.size();
    }
    r.units = UnitsOf(s.utf16(), static_cast<size_t>(s.size()));
    return r;
}
Result Utf16to32Qt(long n) {
    const QString& in = MixedQt();
    Result r;
    QVector<uint> s;
    for (long i = 0; i < n; ++i) {
        s = in.toUcs4();
        r.sum += s.size();
    }
    r.units.assign(s.begin(), s.end());
    return r;
}

// ---- timing and printing ----

struct Peer {
    const char* key;   // std, qt, clib, iconv
    const char* name;  // what runs
    Impl run;
};

struct Row {
    const char* key;   // summary name
    const char* name;  // printed name
    long count;
    const char* ours;  // what runs of ours
    Impl run;
    std::vector<Peer> peers;
    // Set where the row is behind its peers by a rule of the classes.
    const char* rule;
};

// Why the append rows are behind: CAtlStringCore allocates every block at
// exactly its length (AllocBuffer, nAllocLength = nLen) and ConcatInPlace
// takes a new block whenever the new length does not fit.
const char* const kExactBlocks =
    "rule of the classes: blocks are sized exactly, so each of the 18 appends allocates a new block and copies"
    " the text (the peers grow their blocks geometrically); GetBuffer(n) builds in place";

// Most of what the wide format row has over the narrow one: the wide class's
// "%s" takes a wide text (CAtlStringTraitsW::PrepareFormat).
const char* const kWideFormatS =
    "rule of the wide class: its \"%s\" takes a wide text, so every call first copies the format and rewrites"
    " \"%s\" to \"%ls\" (the narrow row has no rewriting)";

std::vector<Row> Rows() {
    typedef Ours<CAtlString, wchar_t> OW;
    typedef Ours<CAtlStringA, char> OA;
    auto w = [](Result (*f)(const Texts<wchar_t>&, long)) { return [f](long n) { return f(kTextsW, n); }; };
    auto a = [](Result (*f)(const Texts<char>&, long)) { return [f](long n) { return f(kTextsA, n); }; };
    auto q = [](Result (*f)(const Texts<char16_t>&, long)) { return [f](long n) { return f(kTexts16, n); }; };
    const CIconvs& cv = *g_iconv;
    return {
        {"wide_construct", "wide construct+copy", 400000, "CAtlString", w(Construct<OW>),
         {{"std", "std::wstring", w(Construct<Std<wchar_t>>)}, {"qt", "QString", q(Construct<QtWide>)}}, nullptr},
        {"narrow_construct", "narrow construct+copy", 400000, "CAtlStringA", a(Construct<OA>),
         {{"std", "std::string", a(Construct<Std<char>>)}, {"qt", "QByteArray", a(Construct<QtNarrow>)}}, nullptr},
        {"wide_append", "wide append", 100000, "CAtlString", w(Append<OW>),
         {{"std", "std::wstring", w(Append<Std<wchar_t>>)}, {"qt", "QString", q(Append<QtWide>)}}, kExactBlocks},
        {"narrow_append", "narrow append", 100000, "CAtlStringA", a(Append<OA>),
         {{"std", "std::string", a(Append<Std<char>>)}, {"qt", "QByteArray", a(Append<QtNarrow>)}}, kExactBlocks},
        {"wide_find", "wide find+mid", 100000, "CAtlString", w(Find<OW>),
         {{"std", "std::wstring", w(Find<Std<wchar_t>>)}, {"qt", "QString", q(Find<QtWide>)}}, nullptr},
        {"narrow_find", "narrow find+mid", 200000, "CAtlStringA", a(Find<OA>),
         {{"std", "std::string", a(Find<Std<char>>)}, {"qt", "QByteArray", a(Find<QtNarrow>)}}, nullptr},
        {"wide_replace", "wide replace+trim", 20000, "CAtlString", w(Replace<OW>),
         {{"std", "std::wstring", w(Replace<Std<wchar_t>>)}, {"qt", "QString", q(Replace<QtWide>)}}, nullptr},
        {"narrow_replace", "narrow replace+trim", 40000, "CAtlStringA", a(Replace<OA>),
         {{"std", "std::string", a(Replace<Std<char>>)}, {"qt", "QByteArray", a(Replace<QtNarrow>)}}, nullptr},
        {"wide_format", "wide format", 50000, "CAtlString", FormatOursW,
         {{"std", "swprintf+std::wstring", FormatStdW}, {"qt", "QString::asprintf", FormatQt}}, kWideFormatS},
        {"narrow_format", "narrow format", 100000, "CAtlStringA", FormatOursA,
         {{"std", "snprintf+std::string", FormatStdA}}, nullptr},
        {"wide_from_utf8", "wide from UTF-8", 400000, "CAtlString(const char*)", WideFromUtf8Ours,
         {{"clib", "mbstowcs+std::wstring", WideFromUtf8Mbstowcs},
          {"iconv", "iconv+std::wstring", WideFromUtf8Iconv},
          {"qt", "QString::fromUtf8", WideFromUtf8Qt}},
         nullptr},
        {"narrow_from_wide", "narrow from wide (UTF-8)", 400000, "CAtlStringA(const wchar_t*)", NarrowFromWideOurs,
         {{"clib", "wcstombs+std::string", NarrowFromWideWcstombs},
          {"iconv", "iconv+std::string", NarrowFromWideIconv},
          {"qt", "QString::toUtf8", NarrowFromWideQt}},
         nullptr},
        {"utf8_to_utf32", "UTF-8 to UTF-32", 20000, "ConvertUTF8toUTF32",
         [](long n) { return ConvertOurs<UTF8, UTF32>(ConvertUTF8toUTF32, n); },
         {{"clib", "mbstowcs", Utf8to32Mbstowcs},
          {"iconv", "iconv", [&cv](long n) { return ConvertIconv<UTF8, UTF32>(cv.utf8to32, n); }}},
         nullptr},
        {"utf32_to_utf8", "UTF-32 to UTF-8", 20000, "ConvertUTF32toUTF8",
         [](long n) { return ConvertOurs<UTF32, UTF8>(ConvertUTF32toUTF8, n); },
         {{"clib", "wcstombs", Utf32to8Wcstombs},
          {"iconv", "iconv", [&cv](long n) { return ConvertIconv<UTF32, UTF8>(cv.utf32to8, n); }}},
         nullptr},
        {"utf8_to_utf16", "UTF-8 to UTF-16", 20000, "ConvertUTF8toUTF16",
         [](long n) { return ConvertOurs<UTF8, UTF16>(ConvertUTF8toUTF16, n); },
         {{"iconv", "iconv", [&cv](long n) { return ConvertIconv<UTF8, UTF16>(cv.utf8to16, n); }},
          {"qt", "QString::fromUtf8", Utf8to16Qt}},
         nullptr},
        {"utf16_to_utf8", "UTF-16 to UTF-8", 20000, "ConvertUTF16toUTF8",
         [](long n) { return ConvertOurs<UTF16, UTF8>(ConvertUTF16toUTF8, n); },
         {{"iconv", "iconv", [&cv](long n) { return ConvertIconv<UTF16, UTF8>(cv.utf16to8, n); }},
          {"qt", "QString::toUtf8", Utf16to8Qt}},
         nullptr},
        {"utf32_to_utf16", "UTF-32 to UTF-16", 20000, "ConvertUTF32toUTF16",
         [](long n) { return ConvertOurs<UTF32, UTF16>(ConvertUTF32toUTF16, n); },
         {{"iconv", "iconv", [&cv](long n) { return ConvertIconv<UTF32, UTF16>(cv.utf32to16, n); }},
          {"qt", "QString::fromUcs4", Utf32to16Qt}},
         nullptr},
        {"utf16_to_utf32", "UTF-16 to UTF-32", 20000, "ConvertUTF16toUTF32",
         [](long n) { return ConvertOurs<UTF16, UTF32>(ConvertUTF16toUTF32, n); },
         {{"iconv", "iconv", [&cv](long n) { return ConvertIconv<UTF16, UTF32>(cv.utf16to32, n); }},
          {"qt", "QString::toUcs4", Utf16to32Qt}},
         nullptr},
    };
}

double TimeRun(const Impl& run, long n, Result& result) {
    const Clock::time_point start = Clock::now();
    result = run(n);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
    bench::SRunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (bench::ReadRunOption(argc, argv, i, options, 15) == bench::EOptionRead::Read) continue;
        std::fprintf(stderr, "usage: %s [--tiny] [--repetitions 1-15]\n", argv[0]);
        return 2;
    }
    const bool tiny = options.bTiny;
    // --tiny repeats 3 times unless --repetitions says otherwise.
    const int repetitions = options.iRepetitions ? options.iRepetitions : tiny ? 3 : 7;
    // The C library's converters work in the locale's encoding.
    if (!setlocale(LC_CTYPE, "C.UTF-8") || strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::fprintf(stderr, "bench_strings: the C.UTF-8 locale is not available\n");
        return 1;
    }
    static const CIconvs iconvs;
    for (const CIconv* cd : iconvs.All()) {
        if (!cd->Ok()) {
            std::fprintf(stderr, "bench_strings: iconv cannot convert %s to %s\n", cd->Name(), cd->To());
            return 1;
        }
    }
    g_iconv = &iconvs;

    std::printf("bench_strings%s: ours beside peers doing the same work, in the same run; ns per operation and"
                " x = ours / peer (above 1: ours is slower),\neach the median [lowest-highest] of %d repetitions;"
                " every result checked equal to ours\n\n",
                tiny ? " (tiny counts)" : "", repetitions);
    std::printf("%-26s %-28s %-30s %s\n", "row", "implementation", "ns/op", "x ours/peer");
    std::vector<std::string> summaries;
    for (const Row& row : Rows()) {
        const long n = tiny ? std::max(1L, row.count / 1000) : row.count;
        std::vector<const Impl*> impls = {&row.run};
        for (const Peer& p : row.peers) impls.push_back(&p.run);
        const size_t k = impls.size();
        Result result;
        for (const Impl* impl : impls) TimeRun(*impl, n / 10 + 1, result);  // warm-up
        std::vector<std::vector<double>> ns(k), ratio(k);
        for (int r = 0; r < repetitions; ++r) {
            std::vector<double> t(k);
            std::vector<Result> results(k);
            for (size_t j = 0; j < k; ++j) {
                const size_t idx = (static_cast<size_t>(r) + j) % k;  // which one starts rotates
                t[idx] = TimeRun(*impls[idx], n, results[idx]);
            }
            for (size_t j = 0; j < k; ++j) {
                if (j > 0 && !(results[j] == results[0])) {
                    std::fprintf(stderr, "bench_strings: row '%s': %s gives another result than %s\n", row.name,
                                 row.peers[j - 1].name, row.ours);
                    return 1;
                }
                ns[j].push_back(t[j]);
                ratio[j].push_back(t[j] > 0 ? t[0] / t[j] : 0);
            }
        }
        if (g_failed) return 1;
        const SSpread ours = SpreadOf(ns[0]);
        std::printf("%-26s %-28s %s\n", row.name, row.ours, SpreadText(ours, 1).c_str());
        char summary[512];
        int used = std::snprintf(summary, sizeof summary, "summary strings_%s ns=%.1f", row.key, ours.median);
        for (size_t j = 1; j < k; ++j) {
            const SSpread x = SpreadOf(ratio[j]);
            std::printf("%-26s %-28s %-30s %s\n", "", row.peers[j - 1].name, SpreadText(SpreadOf(ns[j]), 1).c_str(),
                        SpreadText(x, 2).c_str());
            used += std::snprintf(summary + used, sizeof summary - static_cast<size_t>(used), " x_%s=%.3f",
                                  row.peers[j - 1].key, x.median);
        }
        if (row.rule) std::printf("%-26s   ^ %s\n", "", row.rule);
        summaries.emplace_back(summary);
    }
    std::printf("\n");
    for (const std::string& s : summaries) std::printf("%s\n", s.c_str());
    return 0;
}
