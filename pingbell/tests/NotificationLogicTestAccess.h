// Test access to the notification logic's private state: its timers, its
// connected-board ticks and the boards it counts as connected.
#pragma once

#include <QList>
#include <QTimer>

#include "NotificationLogic.h"

class CNotificationLogicTesting {
public:
    static QTimer* Timer(CNotificationLogic& l, unsigned int n) { return l.TimerById(n); }
    static int Ticks(CNotificationLogic& l) { return l.m_iBoardConnectedTicks; }
    static QList<int> ConnectedBoards(CNotificationLogic& l) { return l.m_connectedBoards; }
    // The real periods stay; the tests call the time-out slots themselves.
    static void StopTimers(CNotificationLogic& l) {
        for (unsigned int n = 1; n <= 4; ++n) l.TimerById(n)->stop();
    }
};
