/*
 * Lets callers in on the local socket or turns them away. For each pending connection accept()
 * looks up the credentials of the process at the other end. Root and members of the trusted group
 * get a ClientSession working on the shared OpenVpnRuns; the rest get one message with the reason
 * and are disconnected.
 */
#include "helperlistener.h"

#include "clientsession.h"
#include "peercredentials.h"
#include "tunnel/helperprotocol.h"

#include <QLocalSocket>

#include <pwd.h>

HelperListener::HelperListener(const HelperOptions &options, OpenVpnRuns &runs, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_runs(runs)
{
    // Takes effect only when set before listen(). Callers without root rights must be able to
    // connect, if only to hear a refusal.
    m_server.setSocketOptions(QLocalServer::WorldAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &HelperListener::accept);
}

HelperListener::~HelperListener()
{
    close();
}

bool HelperListener::listen(const QString &path, QString *error)
{
    // A socket file left by a helper that was killed would make listen() fail because the address
    // is in use.
    QLocalServer::removeServer(path);
    if (!m_server.listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server.errorString());
        return false;
    }
    return true;
}

void HelperListener::close()
{
    m_server.close(); // removes the socket file
}

void HelperListener::accept()
{
    // Takes all the waiting connections, as several can be pending when the signal arrives.
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        const std::optional<PeerCredentials> peer = PeerCredentials::of(int(socket->socketDescriptor()));
        if (peer && (peer->uid == 0 || peer->isMemberOf(m_options.trustedGroup))) {
            // The session makes the socket its child and deletes itself on disconnect; the
            // listener, as parent, deletes sessions still open at its own end.
            new ClientSession(socket, *peer, m_runs, this);
            continue;
        }
        if (peer)
            qInfo().noquote() << "refused uid" << peer->uid << "(pid" << peer->pid << "): not in the group"
                              << m_options.trustedGroupName;
        const QString reason = peer ? refusalFor(peer->uid)
                                    : QStringLiteral("The VPN helper cannot tell who you are, so it does not let you in.");
        socket->write(HelperProtocol::encode({{QStringLiteral("type"), HelperProtocol::Type::refused},
                                              {QStringLiteral("reason"), reason}}));
        // No session owns this socket, so it deletes itself. The connection must be made first:
        // with nothing left to write, disconnecting can emit the signal at once.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromServer(); // after the refusal has gone
    }
}

QString HelperListener::refusalFor(uid_t uid) const
{
    const struct passwd *user = ::getpwuid(uid);
    const QString name = user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("<your user name>");
    return QStringLiteral("Only members of the group %1 may start VPN connections on this computer: "
                          "an administrator adds you with \"usermod -aG %1 %2\", and it takes effect "
                          "when you next log in.")
        .arg(m_options.trustedGroupName, name);
}
