/*
 * Reads CPU time from getrusage and samples the kernel's list of children on a timer. The ticks
 * run in the event loop, so while it is blocked no sample is taken and a short peak can be missed.
 */
#include "processusage.h"

#include <QCoreApplication>

#include <algorithm>

#include <sys/resource.h>

namespace {

double milliseconds(const timeval &time)
{
    return time.tv_sec * 1e3 + time.tv_usec / 1e3;
}

double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

} // namespace

ProcessUsage::CpuTimes ProcessUsage::cpuTimesSoFar()
{
    return {cpuMs(RUSAGE_SELF), cpuMs(RUSAGE_CHILDREN)};
}

ProcessUsage::ChildProcessCounter::ChildProcessCounter()
    : m_list(QStringLiteral("/proc/%1/task/%1/children").arg(QCoreApplication::applicationPid()))
{
    // A proc file is read anew from its start after each seek.
    m_list.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_ticker.setInterval(5);
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { sample(); });
}

void ProcessUsage::ChildProcessCounter::start()
{
    // Each start begins a new peak; where the list could not be opened the ticker stays off and
    // the peak remains 0.
    m_peak = 0;
    if (isAvailable())
        m_ticker.start();
}

void ProcessUsage::ChildProcessCounter::stop()
{
    m_ticker.stop();
}

void ProcessUsage::ChildProcessCounter::sample()
{
    m_list.seek(0);
    // One process id after another, each followed by a space.
    const int count = int(m_list.readAll().count(' '));
    m_peak = std::max(m_peak, count);
}
