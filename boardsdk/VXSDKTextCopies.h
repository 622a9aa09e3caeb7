// Text conversions shared by the engine's narrow ("A") request forms: a
// narrow argument converted to wide for the wide form, and a wide result
// copied into a narrow one.
#pragma once

#include "StringUtils.h"
#include "VXSDKTypes.h"

// A narrow text converted to wide, freed with the object; null when the
// conversion fails or the text is null.
class CWideCopy {
public:
    explicit CWideCopy(const char* text) : m_pText(nullptr) { MultiByteToUnicode(text, m_pText); }
    ~CWideCopy() { delete[] m_pText; }
    CWideCopy(const CWideCopy&) = delete;
    CWideCopy& operator=(const CWideCopy&) = delete;
    const wchar_t* Get() const { return m_pText; }

private:
    wchar_t* m_pText;
};

// Replaces a narrow result with the conversion of a wide one; false (target
// untouched) when it does not convert.
inline bool AssignNarrow(CVXSDKStringT<char>& target, const wchar_t* wide) {
    char* narrow = nullptr;
    UnicodeToMultiByte(wide, narrow);
    if (!narrow) return false;
    delete[] target.m_pString;
    target.m_pString = narrow;
    return true;
}
