#pragma once

#include "hostlookups.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <sys/types.h>

// Looks up the host names of a profile's remote options with the system's
// resolver and hands the profile on with their addresses in their place
// (OvpnRemotes), so that OpenVPN needs no lookup of its own, neither when it
// connects nor when it restarts: once the run's block of traffic outside
// the tunnel is in place, lookups could not leave. The helper looks up before
// it blocks; a lookup that fails later (a reconnect while another block is
// on) takes the address the name had last.
//
// The lookups are lined up per user (HostLookups), so that a user's profile
// of many names at a resolver that never answers holds up no other user's
// start, and a start's lookups have a deadline as a whole.
class RemoteLookup : public QObject
{
    Q_OBJECT

public:
    // `profile` as OpenVPN is to get it, or empty with a sentence for the user.
    using Done = std::function<void(const QString &profile, const QString &refusal)>;

    // A start whose names are not all answered within `deadline` is
    // refused, except where a name takes its last address.
    explicit RemoteLookup(std::chrono::seconds deadline, QObject *parent = nullptr);

    // Hands `done` the outcome for `profile`, looked up among `uid`'s
    // lookups, from the event loop: at once when the profile names no host.
    // Never once cancel(receiver) came, or `receiver` is gone.
    void resolve(uid_t uid, const QString &profile, QObject *receiver, const Done &done);
    // Drops the lookups of `receiver`'s start, so that they no longer take
    // its user's turns (HostLookups::cancel).
    void cancel(const QObject *receiver);

private:
    class Start;

    void answered(Start *start, const QString &name, const QHostInfo &info);
    void deadlinePassed(Start *start);
    // Ends `start`'s lookups and hands its `done` the outcome.
    void finish(Start *start, const QString &profile, const QString &refusal);

    const std::chrono::seconds m_deadline;
    HostLookups m_hosts;
    QHash<const QObject *, Start *> m_starts; // by receiver
    QHash<QString, QString> m_lastAddresses; // of every name looked up so far
};
