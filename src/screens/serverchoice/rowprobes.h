#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class LatencyProbe;

// The quality probes of the rows of a server list, one per row that the list
// really draws, keyed by the row's identity (a location, a server).
//
// A row that is drawn gets a probe unless one is waiting or measuring for it
// already, so redrawing a list piles nothing up; a row keeps the class of its
// last probe until a newer one arrives. At most `maxRunning` ping programs run
// at once; the others wait in order, and a row whose last drawing went away
// before its probe started leaves the queue.
class RowProbes : public QObject
{
    Q_OBJECT

public:
    // A screenful of rows at the client's size (about a dozen) is measured in
    // three rounds of one round trip each (two seconds for a server that does
    // not answer); starting more programs at once would buy little and cost
    // the window a fork and exec each on a small two-core machine.
    static constexpr int maxRunning = 4;

    explicit RowProbes(const LatencyProbe &probe, QObject *parent = nullptr);

    // A drawing of the row appeared, or went away.
    void shown(const QString &key, const QString &address);
    void hidden(const QString &key);

    // The class of the row's last probe ("vgood", "average", "poor", or empty
    // when no time was measured); nullopt before its first probe has ended.
    std::optional<QString> quality(const QString &key) const;

    int running() const { return m_running; }

signals:
    // A probe of this row has ended; its quality may have changed.
    void measured(const QString &key);

private:
    enum class State { Idle, Waiting, Measuring };
    struct Row
    {
        State state = State::Idle;
        int drawings = 0;
        QString address;
        std::optional<QString> quality;
    };

    // Starts the waiting probes at the next turn of the event loop, once all
    // drawings that come and go in this turn (a whole list redrawn) are known.
    void scheduleStart();
    void startWaiting();
    void finish(const QString &key, const QString &quality);

    const LatencyProbe &m_probe;
    QHash<QString, Row> m_rows;
    QList<QString> m_waiting;
    int m_running = 0;
    bool m_startScheduled = false;
};
