#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

class PingRun;

// Starts the ping runs of many owners (the sweeps of one latency probe) with
// at most `limit` of them alive at once, and at most one start per turn of the
// event loop: starting a program takes a millisecond or more, and starting
// hundreds in one handler would freeze the window.
class PingRunQueue : public QObject
{
    Q_OBJECT
public:
    explicit PingRunQueue(int limit, QObject *parent = nullptr);

    int limit() const { return m_limit; }

    // From now on `nextRun` is asked for a run whenever a place is free: it
    // hands back a run not started yet, owned by `owner`, or nullptr once the
    // owner has nothing more to run. The queue starts the run and keeps its
    // place until the run object is destroyed (so its program has ended). The
    // owner that asked last is served first: its sweep is the one on screen.
    // An owner that is gone is dropped.
    void serve(QObject *owner, std::function<PingRun *()> nextRun);

private:
    void scheduleStart();
    void startNext();

    struct Waiting
    {
        QPointer<QObject> owner;
        std::function<PingRun *()> nextRun;
    };

    const int m_limit;
    int m_alive = 0;
    bool m_startScheduled = false;
    std::deque<Waiting> m_waiting; // the newest first
};
