// Helpers shared by the string tests: both string types behind one face so
// that the family tables run over the wide and the narrow string alike.
#pragma once

#include <string>

#include "CAtlString.h"
#include "CAtlStringA.h"

namespace strtest {

template <class S>
struct Traits;

template <>
struct Traits<CAtlString> {
    using Char = wchar_t;
    using Data = CAtlStringData;
    static const wchar_t* Nil() { return _afxPchNil; }
    // ASCII (or UTF-8) test text into the string type.
    static CAtlString Make(const char* text) { return CAtlString(text); }
    // The string as UTF-8, for readable comparisons.
    static std::string Text(const CAtlString& s) {
        CAtlStringA a(s.GetString());
        return std::string(a.GetString(), a.GetLength());
    }
};

template <>
struct Traits<CAtlStringA> {
    using Char = char;
    using Data = CAtlStringDataA;
    static const char* Nil() { return _afxPchANil; }
    static CAtlStringA Make(const char* text) { return CAtlStringA(text); }
    static std::string Text(const CAtlStringA& s) { return std::string(s.GetString(), s.GetLength()); }
};

template <class S>
const typename Traits<S>::Data* Block(const S& s) {
    return reinterpret_cast<const typename Traits<S>::Data*>(s.GetString()) - 1;
}

template <class S>
int Refs(const S& s) {
    return Block(s)->nRefs.load();
}

template <class S>
bool IsNil(const S& s) {
    return s.GetString() == Traits<S>::Nil();
}

template <class S>
bool Shares(const S& a, const S& b) {
    return a.GetString() == b.GetString();
}

}  // namespace strtest
