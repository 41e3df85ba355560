#include "eventloopstallmeter.h"

EventLoopStallMeter::EventLoopStallMeter()
{
    m_ticker.setInterval(1);
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        m_gapsNs.push_back(now - m_lastTickNs);
        m_lastTickNs = now;
    });
}

void EventLoopStallMeter::start()
{
    m_gapsNs.clear();
    m_clock.start();
    m_lastTickNs = 0;
    m_ticker.start();
}

void EventLoopStallMeter::stop()
{
    m_ticker.stop();
    // The stretch after the last tick is a gap too, if stop() comes late.
    m_gapsNs.push_back(m_clock.nsecsElapsed() - m_lastTickNs);
}
