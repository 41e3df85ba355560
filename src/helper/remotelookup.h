#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Looks up the host names of a profile's remote options with the system's
// resolver and hands the profile on with their addresses in their place
// (OvpnRemotes), so that OpenVPN needs no lookup of its own, neither when it
// connects nor when it restarts: once the run's block of traffic outside
// the tunnel is in place, lookups could not leave. The helper looks up before
// it blocks; a lookup that fails later (a reconnect while another block is
// on) takes the address the name had last.
class RemoteLookup : public QObject
{
    Q_OBJECT

public:
    // `profile` as OpenVPN is to get it, or empty with a sentence for the user.
    using Done = std::function<void(const QString &profile, const QString &refusal)>;

    explicit RemoteLookup(QObject *parent = nullptr);

    // Hands `done` the outcome for `profile` from the event loop, at once
    // when the profile names no host; dropped when `receiver` is gone.
    void resolve(const QString &profile, QObject *receiver, const Done &done);

private:
    QHash<QString, QString> m_lastAddresses; // of every name looked up so far
};
