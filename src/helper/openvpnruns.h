#pragma once

#include "helperoptions.h"

#include <QObject>
#include <QString>

#include <sys/types.h>

class HelperRun;

// Every OpenVPN run of the helper. A run belongs to the user who started it,
// not to the connection it was started from; a user has one run going, and
// sees and ends only runs of its own.
class OpenVpnRuns : public QObject
{
    Q_OBJECT

public:
    explicit OpenVpnRuns(const HelperOptions &options, QObject *parent = nullptr);

    // Checks the request and starts a run for `uid` after asking its earlier
    // run to end. Returns the new run (owned here; it goes after its `ended`),
    // or nullptr with `refusal` set to one sentence for the user.
    HelperRun *start(uid_t uid, const QString &profile, const QString &username, const QString &password,
                     QString *refusal);
    // Asks every run of `uid` to end; returns how many were asked.
    int stop(uid_t uid);
    // Whether `uid` has a run whose OpenVPN has not ended yet.
    bool isRunning(uid_t uid) const;
    // Asks every run to end; `allEnded` follows once none is left.
    void stopAll();

signals:
    void allEnded();

private:
    QList<HelperRun *> runsOf(uid_t uid) const;
    void remove(HelperRun *run);

    const HelperOptions m_options;
    QList<HelperRun *> m_runs;
    int m_lastId = 0;
};
