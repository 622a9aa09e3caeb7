// QString bridges for the SDK's owning wide string.
#pragma once

#include <QString>

#include "VXSDKTypes.h"

// A new wide C text (new[]; the caller releases it with delete[]) holding the
// string's code points and a 0 character; null for a null QString.
wchar_t* QString2VXSDKStringW(const QString& text);

// The wrapped wide text as a QString; a null QString when the wrapper holds
// no text.
QString VXSDKStringW2QString(CVXSDKStringT<wchar_t>& text);
