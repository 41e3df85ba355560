#pragma once

#include "smartlocations.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PingRun;
class PingRunQueue;

// One smart location sweep: pings every server of a service once, through the
// probe's queue (so only a bounded number of ping programs run at once), and
// hands over the list of all records so far, fastest first, after runs end.
// Destroying it ends the programs still running and starts no more.
class SmartLocationSweep : public QObject
{
    Q_OBJECT
public:
    using Update = std::function<void(const SmartLocations &list)>;

    // Hands `onUpdate` the placeholder list at once: the first server with
    // time 9999. `servers` must not be empty.
    SmartLocationSweep(const QJsonArray &servers, QString pingProgram, std::shared_ptr<PingRunQueue> queue,
                       Update onUpdate);
    ~SmartLocationSweep() override;

signals:
    // Every server's run has ended and the last list has been handed over.
    void finished();

private:
    PingRun *nextRun();
    void runEnded(PingRun *run);
    void handOver();

    const QJsonArray m_servers;
    const QString m_pingProgram;
    const std::shared_ptr<PingRunQueue> m_queue;
    const Update m_onUpdate;
    const std::shared_ptr<SmartLocationRecords> m_records;
    int m_nextServer = 0;
    int m_endedRuns = 0;
    // The records that had arrived when a run last ended (what the next
    // hand-over shows), and those in the list handed over last.
    qsizetype m_recordsAtLastEnd = 0;
    qsizetype m_handedOver = 0;
    bool m_handOverScheduled = false;
};
