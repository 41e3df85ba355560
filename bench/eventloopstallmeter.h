#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

// Records how long the event loop of the calling thread is kept from running
// a 1 ms timer: the gaps between consecutive ticks, the first one counted from
// start(). A loop that is never blocked shows gaps of about 1 ms; anything
// longer is time the loop spent on other work without coming back.
class EventLoopStallMeter
{
public:
    EventLoopStallMeter();

    void start();
    void stop();

    // Gaps of the last start()..stop(), in nanoseconds, in the order seen.
    const std::vector<qint64> &gapsNs() const { return m_gapsNs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    std::vector<qint64> m_gapsNs;
};
