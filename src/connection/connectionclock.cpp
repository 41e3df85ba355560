/*
 * Counts seconds on a one-second timer and mirrors the count into the session store. Ticks, close
 * requests and stop reach the store through whenStoreReady, which drops the work once end has been
 * called. A stopped clock must be set to zero before it can count, because a tick that finds the
 * stopped value halts the timer.
 */
#include "connectionclock.h"

#include "session/sessionstore.h"

ConnectionClock::ConnectionClock(SessionStore &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionClock::tick);
}

QString ConnectionClock::format(qint64 seconds)
{
    const qint64 e = seconds == stoppedValue ? 0 : seconds;
    // 3725 seconds give 1 hour, 62 - 60 = 2 minutes and 3725 - 62 * 60 = 5 seconds, shown as
    // 01:02:05.
    const qint64 hours = e / 3600;
    const qint64 minutes = e / 60 - hours * 60;
    const qint64 rest = e - (e / 60) * 60;
    auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(rest);
}

void ConnectionClock::start()
{
    if (!m_ended)
        m_timer.start();
}

void ConnectionClock::stop()
{
    setElapsed(stoppedValue);
    m_timer.stop();
    whenStoreReady([](SessionStore &store) { store.remove(SessionKey::duration); });
}

void ConnectionClock::restore(qint64 storedSeconds)
{
    setElapsed(storedSeconds);
}

void ConnectionClock::resetIfStopped()
{
    if (m_elapsed == stoppedValue)
        setElapsed(0);
}

void ConnectionClock::saveOnClose()
{
    whenStoreReady([this](SessionStore &store) {
        // A stopped clock moves from -1 to 0 here, so 0 is stored for it.
        setElapsed(m_elapsed + 1);
        store.set(SessionKey::duration, m_elapsed);
    });
}

void ConnectionClock::end()
{
    m_ended = true;
    m_timer.stop();
}

void ConnectionClock::tick()
{
    if (m_ended)
        return;
    if (m_elapsed == stoppedValue) {
        m_timer.stop();
        return;
    }
    setElapsed(m_elapsed + 1);
    whenStoreReady([this](SessionStore &store) { store.set(SessionKey::duration, m_elapsed); });
}

void ConnectionClock::setElapsed(qint64 seconds)
{
    if (m_elapsed == seconds)
        return;
    m_elapsed = seconds;
    emit elapsedChanged();
}

void ConnectionClock::whenStoreReady(std::function<void(SessionStore &)> then)
{
    m_session.obtain(this, [this, then = std::move(then)](SessionStore &store) {
        if (!m_ended)
            then(store);
    });
}
