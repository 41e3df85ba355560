/*
 * Serves one connected caller over a local socket: it greets the caller, then turns each line
 * received into a start, stop, unblock or status call on the shared OpenVpnRuns, made with the uid
 * of the peer credentials and not with anything the request says. Answers and run events leave
 * through the same send function as JSON objects, and run events carry the run's id, so several
 * runs can share one connection. A line that is too long or cannot be decoded ends the session; an
 * unknown request only gets an error answer.
 */
#include "clientsession.h"

#include "helperrun.h"
#include "openvpnruns.h"
#include "tunnel/helperprotocol.h"

#include <QLocalSocket>

namespace {

// What may wait in the socket for a caller that does not read: beyond it,
// OpenVPN's output lines are left out (the run goes on, and the answers and
// the end of a run are still sent), so that a caller cannot make the helper
// hold all of a run's output.
constexpr qint64 mostUnsentOutput = 1024 * 1024;

QString text(const QJsonObject &message, QLatin1StringView key)
{
    // A missing key or a value that is not a string gives an empty text, so absent and empty
    // fields look alike to the callers.
    return message.value(key).toString();
}

} // namespace

ClientSession::ClientSession(QLocalSocket *socket, const PeerCredentials &peer, OpenVpnRuns &runs, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_peer(peer)
    , m_runs(runs)
{
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &ClientSession::readRequests);
    // Deletion is deferred because the signal can come from inside a call on the socket, which is
    // destroyed together with this object.
    connect(m_socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    send({{QStringLiteral("type"), HelperProtocol::Type::hello}, {QStringLiteral("version"), 1}});
    readRequests(); // what arrived with the connection
}

void ClientSession::readRequests()
{
    QByteArray line;
    // One readyRead can bring several lines or only part of one, so the loop runs until the
    // framing reports Incomplete. After a fatal error the socket may still deliver data while it
    // closes; m_closing keeps that from being handled.
    while (!m_closing) {
        switch (HelperProtocol::nextLine(*m_socket, line)) {
        case HelperProtocol::Framing::Incomplete:
            return;
        case HelperProtocol::Framing::TooLong:
            fail(HelperProtocol::tooLongReason(), true);
            return;
        case HelperProtocol::Framing::Line:
            break;
        }
        const std::optional<QJsonObject> request = HelperProtocol::decode(line);
        if (!request) {
            fail(QStringLiteral("The message is no JSON object with a text \"type\"."), true);
            return;
        }
        handle(*request);
    }
}

void ClientSession::handle(const QJsonObject &request)
{
    const QString type = text(request, QLatin1StringView("type"));
    if (type == HelperProtocol::Type::start) {
        start(request);
    } else if (type == HelperProtocol::Type::stop) {
        // No run is named: only the uid and the flag are passed on, and a missing flag counts as
        // false.
        const int asked = m_runs.stop(m_peer.uid, request.value(HelperProtocol::keepBlocking).toBool());
        if (asked > 0)
            qInfo().noquote() << "uid" << m_peer.uid << "stops" << asked << "run(s)";
        send({{QStringLiteral("type"), HelperProtocol::Type::stopped}, {QStringLiteral("runs"), asked}});
    } else if (type == HelperProtocol::Type::unblock) {
        send({{QStringLiteral("type"), HelperProtocol::Type::unblocked},
              {HelperProtocol::blocked, m_runs.unblock(m_peer.uid)}});
    } else if (type == HelperProtocol::Type::status) {
        send({{QStringLiteral("type"), HelperProtocol::Type::state},
              {QStringLiteral("running"), m_runs.isRunning(m_peer.uid)}});
    } else {
        // The framing is still intact here, so the connection stays open. At most 64 characters of
        // the unknown type are echoed.
        fail(QStringLiteral("The helper knows no request \"%1\".").arg(type.left(64)), false);
    }
}

void ClientSession::start(const QJsonObject &request)
{
    QString refusal;
    // The handlers below are connected only after this call has returned, so a signal emitted
    // during it would not reach the caller.
    HelperRun *run = m_runs.start(m_peer.uid, text(request, QLatin1StringView("profile")),
                                  text(request, QLatin1StringView("username")),
                                  text(request, QLatin1StringView("password")), &refusal);
    if (!run) {
        sendRefusal(refusal);
        return;
    }
    const int id = run->id();
    // Bound to this session: when the connection closes, the run goes on unheard.
    connect(run, &HelperRun::starting, this, [this, id] {
        send({{QStringLiteral("type"), HelperProtocol::Type::started}, {QStringLiteral("run"), id}});
    });
    connect(run, &HelperRun::dropped, this, &ClientSession::sendRefusal);
    connect(run, &HelperRun::output, this, [this, id](const QString &line) {
        // The test comes before the write: at exactly 1048576 unsent bytes a line still goes out,
        // at one more it is dropped.
        if (m_socket->bytesToWrite() > mostUnsentOutput)
            return;
        send({{QStringLiteral("type"), HelperProtocol::Type::output}, {QStringLiteral("run"), id},
              {QStringLiteral("line"), line}});
    });
    connect(run, &HelperRun::recovering, this, [this, id](const QString &cause) {
        send({{QStringLiteral("type"), HelperProtocol::Type::recovering}, {QStringLiteral("run"), id},
              {QStringLiteral("cause"), cause}});
    });
    connect(run, &HelperRun::ended, this, [this, id] {
        send({{QStringLiteral("type"), HelperProtocol::Type::ended}, {QStringLiteral("run"), id}});
    });
}

void ClientSession::sendRefusal(const QString &reason)
{
    send({{QStringLiteral("type"), HelperProtocol::Type::startRefused}, {QStringLiteral("reason"), reason}});
}

void ClientSession::send(const QJsonObject &message)
{
    if (m_socket->state() == QLocalSocket::ConnectedState) {
        m_socket->write(HelperProtocol::encode(message));
        m_socket->flush(); // gone before the helper may exit
    }
}

void ClientSession::fail(const QString &reason, bool closes)
{
    // The error must be sent before the disconnect, since send() drops whatever comes once the
    // socket has left ConnectedState.
    send({{QStringLiteral("type"), HelperProtocol::Type::error}, {QStringLiteral("reason"), reason}});
    if (closes) {
        m_closing = true;
        m_socket->disconnectFromServer(); // after what is written has gone
    }
}
