#pragma once

#include "helperoptions.h"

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
class OpenVpnRuns : public QObject
{
    Q_OBJECT

public:
    explicit OpenVpnRuns(const HelperOptions &options, QObject *parent = nullptr);

    // Checks the request and makes a run for `uid`, asking its earlier run
    // to end and dropping a start still held. The run's OpenVPN starts from
    // the event loop once no earlier run of `uid` is left, so the caller
    // connects to the run's signals first. Returns the run (owned here; it
    // goes after its `ended` or `dropped`), or nullptr with `refusal` set to
    // one sentence for the user.
    HelperRun *start(uid_t uid, const QString &profile, const QString &username, const QString &password,
                     QString *refusal);
    // Asks every run of `uid` to end and drops its held start; returns how
    // many were asked.
    int stop(uid_t uid);
    // Whether `uid` has a run whose OpenVPN has not ended yet, or a held start.
    bool isRunning(uid_t uid) const;
    // Drops every held start and asks every run to end; from now on every
    // start is refused. `allEnded` follows once none is left.
    void stopAll();

signals:
    // `run`'s OpenVPN is about to start (the run is owned here and goes after its `ended`).
    void runStarting(HelperRun *run);
    void allEnded();

private:
    QList<HelperRun *> runsOf(uid_t uid) const;
    // Starts `run` unless an earlier run of its user is still there.
    void startWhenAlone(HelperRun *run);
    void drop(HelperRun *run, const QString &reason);
    void remove(HelperRun *run);

    const HelperOptions m_options;
    QList<HelperRun *> m_runs; // held ones too
    int m_lastId = 0;
    bool m_ending = false;
};
