// A fixture that runs the host window against the simulated board service
// on a real X server (XServerSupport.h).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "BoardSim.h"
#include "GenericBubble.h"
#include "NotificationController.h"
#include "NotificationControllerTestAccess.h"
#include "NotificationFirmware.h"
#include "NotificationFirmwareTestAccess.h"
#include "NotificationLogic.h"
#include "NotificationLogicTestAccess.h"
#include "XServerSupport.h"

namespace notiftest {

const int kWaitMs = 15000;

inline boardsim::SBoardSettings Board(int number, int status, int model) {
    boardsim::SBoardSettings b;
    b.iBoardNumber = number;
    b.iStatus = status;
    b.ucModelNumber = static_cast<uint8_t>(model);
    b.rcDisplay[0] = 0;
    b.rcDisplay[1] = 0;
    b.rcDisplay[2] = 1024;
    b.rcDisplay[3] = 1280;
    return b;
}

inline boardsim::Bytes Ints(const std::vector<int32_t>& values) { return boardsim::EncodeInts(values); }

// The reply items of a device property: text, int, flag, float, byte, short.
inline std::vector<boardsim::SVarItem> Property(int32_t integer, uint8_t byte = 0, bool flag = false) {
    return {boardsim::SVarItem::StringW(""), boardsim::SVarItem::Int32(integer), boardsim::SVarItem::Boolean(flag),
            boardsim::SVarItem::Float(0.0f),  boardsim::SVarItem::Byte(byte),     boardsim::SVarItem::Int16(0)};
}

// The contents of the int-setting writes (229) the service received.
inline std::vector<boardsim::Bytes> IntSettingWrites(const boardsim::CBoardSim& sim) {
    std::vector<boardsim::Bytes> writes;
    for (const boardsim::SLoggedFrame& f : sim.Log())
        if (f.iId == 229) writes.push_back(f.content);
    return writes;
}

class NotificationTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The host window's end begins the process's SDK shutdown; the test
        // mains clear it after every test (ProcessWideReset.h).
        m_pController.reset();
        if (m_pSim) m_pSim->Stop();
    }

    // The service with these boards; pop-ups on for every board unless off.
    boardsim::CBoardSim& StartSim(const std::vector<boardsim::SBoardSettings>& boards, bool popups = true) {
        m_pSim.reset(new boardsim::CBoardSim());
        m_pSim->SetBoards(boards);
        m_pSim->SetReplyInts(168, {popups ? 1 : 0});
        EXPECT_TRUE(m_pSim->Start()) << m_pSim->LastError();
        return *m_pSim;
    }
    void SetModelProperty(int model, int property, int32_t integer, uint8_t byte = 0, bool flag = false) {
        m_pSim->SetKeyedReplyItems(353, {4, model, property}, Property(integer, byte, flag));
    }
    void SetIntSetting(int setting, int board, int32_t value) { m_pSim->SetKeyedReplyInts(230, {setting, board}, {value}); }

    // The started host window, with both engines registered and the timers
    // stopped (tests run the time-outs themselves). With engines, their
    // connections have been shown to the program too: it has dispatched
    // their re-registrations, as its event loop would right after the start.
    CNotificationController& StartController(size_t engines = 2) {
        m_pController.reset(new CNotificationController());
        m_pController->start(QString());
        if (m_pSim) {
            EXPECT_TRUE(m_pSim->WaitForRegisteredCount(engines, kWaitMs));
        }
        if (m_pSim && engines == 2) {
            QElapsedTimer clock;
            clock.start();
            while (!CNotificationControllerTesting::EnginesConnected(*m_pController) && clock.elapsed() < kWaitMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_TRUE(CNotificationControllerTesting::EnginesConnected(*m_pController));
        }
        CNotificationLogicTesting::StopTimers(Logic());
        return *m_pController;
    }
    CNotificationLogic& Logic() { return CNotificationControllerTesting::Logic(*m_pController); }
    CNotificationFirmware& Firmware() { return CNotificationControllerTesting::Firmware(*m_pController); }

    QList<CGenericBubble*> Bubbles(int id) {
        QList<CGenericBubble*> found;
        for (CGenericBubble* b : CNotificationControllerTesting::Bubbles(*m_pController))
            if (b->getBubbleId() == id && b->isVisible()) found.append(b);
        return found;
    }
    CGenericBubble* WaitForBubble(int id) {
        SpinUntil([&] { return !Bubbles(id).isEmpty(); }, kWaitMs);
        return Bubbles(id).isEmpty() ? nullptr : Bubbles(id).first();
    }
    // Pushes the event, then a capability answer (always recorded by the
    // firmware check), and serves events until that answer was handled:
    // the event before it has had its turn.
    void PushAndDrain(int32_t id, const boardsim::Bytes& content) {
        m_pSim->PushEvent(id, content);
        const int marker = 90 + m_iMarkers++;
        m_pSim->PushEvent(302, Ints({marker, 2, 1}));
        EXPECT_TRUE(SpinUntil([&] { return CNotificationFirmwareTesting::HasRecord(Firmware(), marker, 0); }, kWaitMs));
    }

    static QString MessageOf(CGenericBubble* b) {
        QLabel* label = b->findChild<QLabel*>(QStringLiteral("messageLabel"));
        return label ? label->text() : QString();
    }
    static bool ShowsIcon(CGenericBubble* b, const QString& path) {
        QLabel* label = b->findChild<QLabel*>(QStringLiteral("iconLabel"));
        const QPixmap shown = label ? label->pixmap(Qt::ReturnByValue) : QPixmap();
        if (shown.isNull()) return path.isEmpty();
        if (path.isEmpty()) return false;
        return shown.toImage() ==
               QIcon(path).pixmap(QSize(75, 75), QIcon::Normal, QIcon::Off).toImage();
    }

    std::unique_ptr<boardsim::CBoardSim> m_pSim;
    std::unique_ptr<CNotificationController> m_pController;
    int m_iMarkers = 0;
};

}  // namespace notiftest
