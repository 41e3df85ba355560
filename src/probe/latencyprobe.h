#pragma once

#include "smartlocationsweep.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PingRunQueue;

// Measures how fast servers answer pings and turns the answers into what the
// server screens show. Keeps no results between runs; every call starts new
// ping programs.
class LatencyProbe
{
public:
    // At most this many ping programs of the sweeps run at once. Each holds
    // four file descriptors of the client (three pipes and the process's
    // own), and a desktop's usual limit is 1024 open files: 200 leave a good
    // fifth of them to the window, its connections and the list screens'
    // probes. A service of up to 200 servers is still pinged all at once, in
    // about a second; a larger one in waves of about a second each.
    static constexpr int defaultSweepPingLimit = 200;

    // `pingProgram`: the ping program every run starts. Copies share the
    // limit of `sweepPingLimit` programs at once.
    explicit LatencyProbe(QString pingProgram = QStringLiteral("ping"), int sweepPingLimit = defaultSweepPingLimit);

    const QString &pingProgram() const { return m_pingProgram; }

    // "vgood" under 200 ms, "average" under 500 ms, "poor" from 500 ms on.
    static QString qualityClass(int roundTripMs);

    // Pings `address` and classes its first event: a reply by its time,
    // anything else (time-out, error, summary, or a program that cannot be
    // started) as the empty text. The run is ended after that first event.
    // The program belongs to `receiver`: it ends with it, so that no program
    // outlives the screen that asked, and no callback reaches it after.
    void qualityProbe(const QString &address, QObject *receiver,
                      const std::function<void(const QString &quality)> &done) const;

    // Hands `onUpdate` a placeholder list at once (the first server, time
    // 9999), then pings every server, as many at once as the limit allows
    // (the sweep started last goes first; the programs start one per turn of
    // the event loop, so the window stays responsive). Each event adds a
    // record (reply: its time; time-out: null; error or summary: 9999); after
    // runs end, all records so far are handed over, fastest first (runs
    // ending in the same turn of the event loop hand them over once).
    // Destroying the sweep ends its programs. Null, with nothing started,
    // for an empty list.
    std::unique_ptr<SmartLocationSweep> smartLocationSweep(const QJsonArray &servers,
                                                           SmartLocationSweep::Update onUpdate);

private:
    QString m_pingProgram;
    std::shared_ptr<PingRunQueue> m_sweepQueue;
};
