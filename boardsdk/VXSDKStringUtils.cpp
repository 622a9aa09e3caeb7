/*
 * Converts between QString and the SDK's zero-terminated wide text by way of UCS-4 code points,
 * keeping null apart from empty in both directions.
 */
#include "VXSDKStringUtils.h"

#include <QVector>

static_assert(sizeof(wchar_t) == sizeof(uint), "wide characters are UCS-4");

wchar_t* QString2VXSDKStringW(const QString& text) {
    if (text.isNull()) return nullptr;
    QVector<uint> codePoints = text.toUcs4();
    // toUcs4 adds no terminator, and the length count and copy below stop at one.
    codePoints.append(0);
    const wchar_t* source = reinterpret_cast<const wchar_t*>(codePoints.constData());
    wchar_t* copy = new wchar_t[VXSDKStringLenW(source) + 1];
    VXSDKStringCopyW(copy, source);
    return copy;
}

QString VXSDKStringW2QString(CVXSDKStringT<wchar_t>& text) {
    if (!text.m_pString) return QString();
    return QString::fromUcs4(reinterpret_cast<const uint*>(text.m_pString),
                             static_cast<int>(VXSDKStringLenW(text.m_pString)));
}
