/*
 * Feeds the runs of waiting owners through a fixed number of places. A new owner, a started run
 * and a destroyed one each lead back to scheduleStart, which keeps at most one zero timer pending.
 */
#include "pingrunqueue.h"

#include "pingrun.h"

#include <QTimer>

#include <utility>

PingRunQueue::PingRunQueue(int limit, QObject *parent)
    : QObject(parent)
    , m_limit(limit)
{
}

void PingRunQueue::serve(QObject *owner, std::function<PingRun *()> nextRun)
{
    m_waiting.push_front(Waiting{owner, std::move(nextRun)});
    scheduleStart();
}

void PingRunQueue::scheduleStart()
{
    if (m_startScheduled || m_alive >= m_limit || m_waiting.empty())
        return;
    m_startScheduled = true;
    QTimer::singleShot(0, this, &PingRunQueue::startNext);
}

void PingRunQueue::startNext()
{
    m_startScheduled = false;
    while (m_alive < m_limit && !m_waiting.empty()) {
        Waiting &first = m_waiting.front();
        PingRun *run = first.owner ? first.nextRun() : nullptr;
        if (!run) {
            m_waiting.pop_front();
            continue;
        }
        ++m_alive;
        connect(run, &QObject::destroyed, this, [this] {
            --m_alive;
            scheduleStart();
        });
        run->start();
        // The owner stays in front and is asked again next turn, until it hands back nullptr.
        break;
    }
    scheduleStart();
}
