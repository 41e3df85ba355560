/*
 * Turns a local socket's bytes and errors into signals about the helper. Bytes pass through
 * readMessages, which takes the first message as the greeting and hands on the later ones; errors
 * and the peer's close pass through fail to end. m_greeted decides how an ending is told, and
 * m_done lets it be told only once. The one-request exchange in ask is built from these same
 * signals.
 */
#include "helperconnection.h"

#include "helperprotocol.h"

#include <QTimer>
#include <QtDebug>

HelperConnection::HelperConnection(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
    connect(&m_socket, &QLocalSocket::readyRead, this, &HelperConnection::readMessages);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, &HelperConnection::fail);
    // The peer's close can arrive both as an error and as a disconnect; m_done makes the second
    // one silent.
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] { fail(QLocalSocket::PeerClosedError); });
}

void HelperConnection::open()
{
    // From the event loop, so that every outcome reaches the caller after its own handler.
    QTimer::singleShot(0, this, [this] { m_socket.connectToServer(m_socketPath); });
}

void HelperConnection::send(const QJsonObject &message)
{
    m_socket.write(HelperProtocol::encode(message));
}

void HelperConnection::close()
{
    // Set before the abort, which can emit disconnected at once: end then returns without a
    // signal, so a close by the owner is not reported back to it.
    m_done = true;
    m_socket.abort();
}

void HelperConnection::readMessages()
{
    QByteArray line;
    // Tested before each line, because a slot of ready or received may call close, as ask does on
    // its first answer; further waiting lines are then not handed over.
    while (!m_done) {
        const HelperProtocol::Framing framing = HelperProtocol::nextLine(m_socket, line);
        if (framing == HelperProtocol::Framing::Incomplete)
            return;
        if (framing == HelperProtocol::Framing::TooLong) {
            qWarning() << "The TavrinVPN helper sent a line longer than the client reads; the connection is closed.";
            end(QLocalSocket::UnknownSocketError);
            return;
        }
        const std::optional<QJsonObject> message = HelperProtocol::decode(line);
        if (!message) {
            qWarning() << "The TavrinVPN helper sent a message the client cannot read; the connection is closed.";
            end(QLocalSocket::UnknownSocketError);
            return;
        }
        const QString type = message->value(QLatin1String("type")).toString();
        if (!m_greeted) {
            // Any first message other than hello counts as a refusal, whatever its type.
            if (type == HelperProtocol::Type::hello) {
                m_greeted = true;
                emit ready();
            } else {
                m_done = true;
                const QString reason = message->value(QLatin1String("reason")).toString();
                emit refused(reason.isEmpty() ? QStringLiteral("The TavrinVPN helper refused this user.") : reason);
                m_socket.abort();
            }
            continue;
        }
        emit received(*message);
    }
}

void HelperConnection::fail(QLocalSocket::LocalSocketError error)
{
    // A refusal arrives together with the close: read it first.
    if (!m_done && m_socket.bytesAvailable() > 0)
        readMessages();
    // Does nothing if the reading above already told an ending. A last line without its line feed
    // is dropped.
    end(error);
}

// Ends the connection, once, and tells the owner how. The reader ends it here
// directly when what it read is unusable, without reading on.
void HelperConnection::end(QLocalSocket::LocalSocketError error)
{
    if (m_done)
        return;
    m_done = true;
    m_socket.abort();
    // After the greeting the kind of error no longer matters; before it, the error separates an
    // absent helper from one that cannot be used.
    if (m_greeted) {
        emit closed();
        return;
    }
    switch (error) {
    case QLocalSocket::ServerNotFoundError:
    case QLocalSocket::ConnectionRefusedError:
        emit unavailable();
        return;
    case QLocalSocket::SocketAccessError:
        emit refused(QStringLiteral("This user may not reach the TavrinVPN helper (no access to its socket %1).")
                         .arg(m_socketPath));
        return;
    default:
        emit refused(QStringLiteral("The TavrinVPN helper did not answer: %1").arg(m_socket.errorString()));
        return;
    }
}

void HelperConnection::ask(const QString &socketPath, const QJsonObject &request, QObject *receiver,
                           const std::function<void(std::optional<QJsonObject>)> &done)
{
    // As a child of the receiver, the connection is deleted with it, and done is then never
    // called.
    auto *connection = new HelperConnection(socketPath, receiver);
    // Closing first keeps a second answer or a closed signal from calling done again. Deletion is
    // deferred because this runs inside one of the connection's own signals.
    const auto finish = [connection, done](std::optional<QJsonObject> answer) {
        connection->close();
        connection->deleteLater();
        done(std::move(answer));
    };
    connect(connection, &HelperConnection::ready, connection, [connection, request] { connection->send(request); });
    connect(connection, &HelperConnection::received, connection, [finish](const QJsonObject &answer) { finish(answer); });
    connect(connection, &HelperConnection::unavailable, connection, [finish] { finish(std::nullopt); });
    connect(connection, &HelperConnection::refused, connection, [finish](const QString &reason) {
        qWarning().noquote() << reason;
        finish(std::nullopt);
    });
    connect(connection, &HelperConnection::closed, connection, [finish] { finish(std::nullopt); });
    connection->open();
}
