#pragma once

#include "helperoptions.h"
#include "listeningsocket.h"
#include "refusaljournal.h"

#include <QHash>
#include <QObject>

class OpenVpnRuns;

// Who gets in on the helper's socket: anyone may connect, and the kernel's
// word on who connected decides. Root and the members of the trusted group
// get a session, up to a few connections for each user and a bounded number
// in all; anyone else, and a user over a limit, hears why not in one
// sentence and is disconnected.
class HelperListener : public QObject
{
    Q_OBJECT

public:
    // The sessions one user may have open at once: a window holds one while
    // its tunnel runs, and a few more for a moment (status, stop, unblock).
    static constexpr int mostConnectionsPerUser = 8;
    // The sessions of all users at once: each holds a descriptor and up to a
    // message's worth of an unfinished line (64 × 128 KiB = 8 MiB at most),
    // well below the unit's descriptor limit, which also has to hold every
    // run's pipes, ping socket and the watches.
    static constexpr int mostConnections = 64;

    HelperListener(const HelperOptions &options, OpenVpnRuns &runs, QObject *parent = nullptr);

    // Listens on `path`, replacing a socket file an earlier helper left.
    bool listen(const QString &path, QString *error);
    // Takes no more connections and removes the socket file.
    void close();

signals:
    // The socket can take no connections any more (see ListeningSocket).
    void failed(const QString &reason);

private:
    void admit(int descriptor);
    // Sends the refusal, closes the connection and notes it in the journal.
    void refuse(int descriptor, const QString &reason, const QString &kind, const QString &line);
    QString groupRefusalFor(uid_t uid) const;

    const HelperOptions m_options;
    OpenVpnRuns &m_runs;
    ListeningSocket m_socket;
    RefusalJournal m_refusals;
    QHash<uid_t, int> m_connectionsOf; // open sessions by user
    int m_connections = 0;
};
