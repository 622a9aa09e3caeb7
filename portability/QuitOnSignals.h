// Ends the Qt event loop on SIGTERM, SIGINT and SIGHUP, so that a program
// stopped at logout leaves main normally and runs its shutdown path. The
// handler only writes one byte to a pipe; a socket notifier on the GUI
// thread reads it and calls QCoreApplication::quit().
#pragma once

#include <QObject>

class QSocketNotifier;

class CQuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit CQuitOnSignals(QObject* parent = nullptr);
    ~CQuitOnSignals() override;

    // False when the pipe or a handler could not be set up.
    bool isActive() const { return m_pNotifier != nullptr; }

private slots:
    void onSignal();

private:
    QSocketNotifier* m_pNotifier = nullptr;
};
