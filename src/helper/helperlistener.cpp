/*
 * Decides for each accepted connection whether it becomes a session or is turned away.
 * ListeningSocket hands a bare descriptor to admit(), which checks in turn who the peer is, its
 * group, its user's count and the total; the first check that fails ends in refuse(). A connection
 * that passes is wrapped in a QLocalSocket and given to a ClientSession, and the two counts rise
 * with it and fall when that session is destroyed.
 */
#include "helperlistener.h"

#include "clientsession.h"
#include "peercredentials.h"
#include "tunnel/helperprotocol.h"

#include <QLocalSocket>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

HelperListener::HelperListener(const HelperOptions &options, OpenVpnRuns &runs, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_runs(runs)
{
    connect(&m_socket, &ListeningSocket::accepted, this, &HelperListener::admit);
    connect(&m_socket, &ListeningSocket::failed, this, &HelperListener::failed);
}

bool HelperListener::listen(const QString &path, QString *error)
{
    return m_socket.listen(path, error);
}

void HelperListener::close()
{
    m_socket.close();
}

void HelperListener::admit(int descriptor)
{
    // Until a QLocalSocket has taken the descriptor, it belongs to this function, so each early
    // return has to close it, by refuse() or directly.
    const std::optional<PeerCredentials> peer = PeerCredentials::of(descriptor);
    if (!peer) {
        refuse(descriptor, QStringLiteral("The VPN helper cannot tell who you are, so it does not let you in."),
               QStringLiteral("the kernel cannot tell who connected"),
               QStringLiteral("refused a connection: the kernel cannot tell who connected"));
        return;
    }
    const QString who = QStringLiteral("refused uid %1 (pid %2):").arg(peer->uid).arg(peer->pid);
    // Root skips the group check only; the limits below hold for root too.
    if (peer->uid != 0 && !peer->isMemberOf(m_options.trustedGroup)) {
        const QString kind = QStringLiteral("not in the group %1").arg(m_options.trustedGroupName);
        refuse(descriptor, groupRefusalFor(peer->uid), kind, who + u' ' + kind);
        return;
    }
    // value() gives 0 for a user without an entry and adds none. With 7 sessions open an eighth
    // gets in; with 8 the next is refused.
    if (m_connectionsOf.value(peer->uid) >= mostConnectionsPerUser) {
        refuse(descriptor,
               QStringLiteral("You have %1 connections to the VPN helper open, the most one user may have: "
                              "close a TavrinVPN window and try again.")
                   .arg(mostConnectionsPerUser),
               QStringLiteral("a user's connections are at their limit"),
               who + QStringLiteral(" it has %1 connections open already").arg(mostConnectionsPerUser));
        return;
    }
    if (m_connections >= mostConnections) {
        refuse(descriptor,
               QStringLiteral("The VPN helper has %1 connections open, the most it takes at once: "
                              "try again when other windows have closed theirs.")
                   .arg(mostConnections),
               QStringLiteral("the helper's connections are at their limit"),
               who + QStringLiteral(" the helper has %1 connections open already").arg(mostConnections));
        return;
    }
    auto *socket = new QLocalSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        qWarning().noquote() << "cannot take a connection of uid" << peer->uid << ":" << socket->errorString();
        ::close(descriptor);
        delete socket;
        return;
    }
    // What an unfinished line may hold; the session closes a connection
    // whose line reaches it, and the buffer goes with the connection.
    socket->setReadBufferSize(HelperProtocol::longestMessage);
    // The counts go up only here, after the last step that can fail, so that each increase has
    // exactly one session whose destruction takes it back.
    auto *session = new ClientSession(socket, *peer, m_runs, this);
    ++m_connections;
    ++m_connectionsOf[peer->uid];
    // The uid is captured by value, as `peer` is gone by the time the session ends.
    connect(session, &QObject::destroyed, this, [this, uid = peer->uid] {
        --m_connections;
        // Dropping the entry at zero keeps the hash to users with open sessions.
        if (--m_connectionsOf[uid] == 0)
            m_connectionsOf.remove(uid);
    });
}

void HelperListener::refuse(int descriptor, const QString &reason, const QString &kind, const QString &line)
{
    m_refusals.note(kind, line);
    // A few hundred bytes into an empty socket: it never has to wait.
    const QByteArray refusal = HelperProtocol::encode(
        {{QStringLiteral("type"), HelperProtocol::Type::refused}, {QStringLiteral("reason"), reason}});
    // MSG_NOSIGNAL keeps a peer that has already hung up from ending the helper with SIGPIPE. The
    // result does not matter, as the connection is closed either way.
    [[maybe_unused]] const ssize_t sent = ::send(descriptor, refusal.constData(), size_t(refusal.size()),
                                                 MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(descriptor);
}

QString HelperListener::groupRefusalFor(uid_t uid) const
{
    // Null when the uid has no entry in the user database; the command then shows a placeholder to
    // fill in.
    const struct passwd *user = ::getpwuid(uid);
    const QString name = user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("<your user name>");
    return QStringLiteral("Only members of the group %1 may start VPN connections on this computer: "
                          "an administrator adds you with \"usermod -aG %1 %2\", and it takes effect "
                          "when you next log in.")
        .arg(m_options.trustedGroupName, name);
}
