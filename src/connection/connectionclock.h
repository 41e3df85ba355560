#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class SessionStore;

// How long the connection screen's tunnel has been up, in whole seconds. While
// timing it counts one second a tick and stores the time as `duration`; it
// is restored from `duration` when a running tunnel is found, and a close
// request of the window moves it on by a second and stores it. The stopped
// value (-1) means that nothing is timed; it shows as zero.
class ConnectionClock : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 stoppedValue = -1;

    // `session` must outlive the clock.
    explicit ConnectionClock(SessionStore &session, QObject *parent = nullptr);

    // hours:minutes:seconds of the elapsed time.
    QString text() const { return format(m_elapsed); }
    bool isTiming() const { return m_timer.isActive(); }

    // hours:minutes:seconds, each at least two digits; hours are not wrapped
    // at 24 nor limited to two digits; the stopped value shows 00:00:00.
    static QString format(qint64 seconds);

    // Starts timing anew from the elapsed time as it stands.
    void start();
    // Stops timing: the stopped value, no more ticks, `duration` removed.
    void stop();
    // Counts on from `duration`, if stored, for a running tunnel found at the
    // start; zero otherwise.
    void restore(qint64 storedSeconds);
    // A tunnel came up: a stopped clock starts again from zero.
    void resetIfStopped();
    // The window was asked to close (it hides): one second on, and stored.
    void saveOnClose();
    // The screen has gone: no more ticks, no more writes.
    void end();

signals:
    void elapsedChanged();

private:
    void tick();
    void setElapsed(qint64 seconds);
    void whenStoreReady(std::function<void(SessionStore &)> then);

    SessionStore &m_session;
    QTimer m_timer;
    qint64 m_elapsed = 0;
    bool m_ended = false;
};
