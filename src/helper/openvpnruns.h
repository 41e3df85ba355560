#pragma once

#include "helperoptions.h"
#include "remotelookup.h"
#include "trafficblock.h"

#include <QObject>
#include <QString>

#include <sys/types.h>

class HelperRun;

// Every OpenVPN run of the helper. A run belongs to the user who started it,
// not to the connection it was started from; a user has at most one OpenVPN
// at a time, and sees and ends only runs of its own.
//
// A start is held until the user's earlier run has ended (that run is asked
// to end), so that a new tunnel's routes never meet the old one's teardown;
// a newer start drops the held one. However often a user asks, it makes at
// most one OpenVPN and holds at most one start.
//
// From an accepted start until that user's stop, the user's traffic outside
// the tunnel is blocked (TrafficBlock): a run ending by itself leaves the
// block, as the user did not ask for the tunnel to go. A block that no run
// of its user keeps (after a stop that keeps it, or a run that ended by
// itself) expires when no start of the user follows in time.
class OpenVpnRuns : public QObject
{
    Q_OBJECT

public:
    explicit OpenVpnRuns(const HelperOptions &options, QObject *parent = nullptr);

    // Deletes the table of traffic outside the tunnel that an earlier helper left.
    void removeLeftTable();

    // Checks the request and makes a run for `uid`, whose traffic outside
    // the tunnel is blocked before its files are written, asking its earlier run to end and dropping a
    // start still held. The run's OpenVPN starts from
    // the event loop once no earlier run of `uid` is left, so the caller
    // connects to the run's signals first. Returns the run (owned here; it
    // goes after its `ended` or `dropped`), or nullptr with `refusal` set to
    // one sentence for the user.
    HelperRun *start(uid_t uid, const QString &profile, const QString &username, const QString &password,
                     QString *refusal);
    // Asks every run of `uid` to end and drops its held start; returns how
    // many were asked. `uid`'s block is lifted unless `keepBlocking`; a kept
    // block expires unless a start of `uid` follows in time.
    int stop(uid_t uid, bool keepBlocking);
    // Lifts `uid`'s block unless a run of `uid` goes on (one not asked to
    // end, or a held start); returns whether `uid` stays blocked. From root
    // (uid 0) the same for every blocked user; returns whether anyone
    // stays blocked.
    bool unblock(uid_t uid);
    // Whether `uid` has a run whose OpenVPN has not ended yet, or a held start.
    bool isRunning(uid_t uid) const;
    // Drops every held start and asks every run to end; from now on every
    // start is refused. Once none is left every block is lifted, and
    // `allEnded` follows once the table is gone (or has stayed despite
    // TrafficBlock::endLimitMs of tries).
    void stopAll();

signals:
    // `run`'s OpenVPN is about to start (the run is owned here and goes after its `ended`).
    void runStarting(HelperRun *run);
    void allEnded();

private:
    QList<HelperRun *> runsOf(uid_t uid) const;
    // Whether a run of `uid` goes on: one not asked to end, or a held start.
    bool goesOn(uid_t uid) const;
    // Lets `uid`'s block expire unless a run of `uid` goes on.
    void expireKeptBlock(uid_t uid);
    // Blocks, writes the files and starts `run` with `profile` as looked up,
    // or drops it with `problem`.
    void prepare(HelperRun *run, const QString &profile, const QByteArray &credentials, const QString &problem);
    // Starts `run` unless an earlier run of its user is still there.
    void startWhenAlone(HelperRun *run);
    // Drops `run` with `reason`, said in the journal.
    void refuse(HelperRun *run, const QString &reason);
    void drop(HelperRun *run, const QString &reason);
    void remove(HelperRun *run);
    void endAll();

    const HelperOptions m_options;
    TrafficBlock m_block;
    RemoteLookup m_lookup;
    QList<HelperRun *> m_runs; // held ones too
    int m_lastId = 0;
    bool m_ending = false;
};
