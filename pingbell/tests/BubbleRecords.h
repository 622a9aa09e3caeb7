// The bubble records the window tests show, in the test process and in the
// bubble peer alike.
#pragma once

#include "GenericBubble.h"

// The low-nib reminder: a classic bubble with an icon and a long message.
inline BubbleInfoType NibRecord(int timeOut, BubbleClickCallbackFunction callback = nullptr) {
    BubbleInfoType info{};
    info.pfnClickCallback = callback;
    info.iHeight = 90;
    info.iTimeOut = timeOut;
    info.iBubbleId = 5;
    info.iExtraValue = 77;
    info.qsMessage = QStringLiteral(
        "Have you replaced your ORNEX Board interactive display frame pencil's nib to prevent damage to your "
        "flat-panel display?");
    info.qsIconPath = QStringLiteral(":/Images/warning_32x32.png");
    return info;
}
