#include "smartlocationsweep.h"

#include "pingrun.h"
#include "pingrunqueue.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

// A reply's round trip; none for a lost request; 9999 for an error or the summary.
std::optional<int> recordTime(const PingEvent &event)
{
    switch (event.kind) {
    case PingEvent::Kind::Reply:
        return event.roundTripMs;
    case PingEvent::Kind::Timeout:
        return std::nullopt;
    case PingEvent::Kind::Error:
    case PingEvent::Kind::Summary:
        break;
    }
    return SmartLocationRecords::noAnswerTime;
}

} // namespace

SmartLocationSweep::SmartLocationSweep(const QJsonArray &servers, QString pingProgram,
                                       std::shared_ptr<PingRunQueue> queue, Update onUpdate)
    : m_servers(servers)
    , m_pingProgram(std::move(pingProgram))
    , m_queue(std::move(queue))
    , m_onUpdate(std::move(onUpdate))
    , m_records(std::make_shared<SmartLocationRecords>(servers))
{
    auto placeholder = std::make_shared<SmartLocationRecords>(QJsonArray{servers.first()});
    placeholder->add(0, SmartLocationRecords::noAnswerTime);
    m_onUpdate(SmartLocations(std::move(placeholder), 1));
    m_queue->serve(this, [this] { return nextRun(); });
}

SmartLocationSweep::~SmartLocationSweep()
{
    // Every program is told to end before the first one is waited for, so
    // that ending many costs about as long as ending one.
    const QList<PingRun *> runs = findChildren<PingRun *>(Qt::FindDirectChildrenOnly);
    for (PingRun *run : runs)
        run->stop();
    qDeleteAll(runs);
}

PingRun *SmartLocationSweep::nextRun()
{
    if (m_nextServer >= m_servers.size())
        return nullptr;
    const int index = m_nextServer++;
    auto *run = new PingRun(m_pingProgram, m_servers.at(index).toObject().value(QStringLiteral("server_ip")).toString(),
                            this);
    connect(run, &PingRun::event, this, [this, index](const PingEvent &event) {
        m_records->add(index, recordTime(event));
    });
    connect(run, &PingRun::finished, this, [this, run] { runEnded(run); });
    return run;
}

// The list is handed over at the next turn of the event loop, so that runs
// ending together cost one hand-over (and one redraw of the screen); it shows
// the records as they stood when the last of those runs ended.
void SmartLocationSweep::runEnded(PingRun *run)
{
    run->deleteLater();
    ++m_endedRuns;
    m_recordsAtLastEnd = m_records->size();
    if (m_handOverScheduled)
        return;
    m_handOverScheduled = true;
    QTimer::singleShot(0, this, &SmartLocationSweep::handOver);
}

void SmartLocationSweep::handOver()
{
    m_handOverScheduled = false;
    const bool allEnded = m_endedRuns == m_servers.size();
    // Until a run has added a record, the placeholder stays.
    const QPointer<SmartLocationSweep> alive(this);
    if (m_recordsAtLastEnd > 0 && m_recordsAtLastEnd != m_handedOver) {
        m_handedOver = m_recordsAtLastEnd;
        m_onUpdate(SmartLocations(m_records, m_recordsAtLastEnd));
    }
    if (alive && allEnded)
        emit finished();
}
