#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <functional>

// Measures how fast servers answer pings and turns the answers into what the
// server screens show. Keeps nothing between runs; every call starts new ping
// programs, which belong to the call's `receiver`: they end with it, so that
// no program outlives the screen that asked, and no callback reaches it after.
class LatencyProbe
{
public:
    // `pingProgram`: the ping program every run starts.
    explicit LatencyProbe(QString pingProgram = QStringLiteral("ping"));

    const QString &pingProgram() const { return m_pingProgram; }

    // "vgood" under 200 ms, "average" under 500 ms, "poor" from 500 ms on.
    static QString qualityClass(int roundTripMs);

    // Pings `address` and classes its first event: a reply by its time,
    // anything else (time-out, error, summary, or a program that cannot be
    // started) as the empty text. The run is ended after that first event.
    void qualityProbe(const QString &address, QObject *receiver,
                      const std::function<void(const QString &quality)> &done) const;

    // Hands `onUpdate` a placeholder list at once (the first server, time
    // 9999), then pings every server at the same time (the programs start
    // one per turn of the event loop, so the window stays responsive). Each event adds a
    // record (reply: its time; time-out: null; error or summary: 9999); each
    // ended run hands over all records so far, fastest first. False, with
    // nothing started, for an empty list.
    bool smartLocationSweep(const QJsonArray &servers, QObject *receiver,
                            const std::function<void(const QJsonArray &list)> &onUpdate) const;

private:
    QString m_pingProgram;
};
