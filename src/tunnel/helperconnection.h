#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One connection of the client to the privileged helper that runs OpenVPN
// for it (docs/helper-protocol.md). It says whether a helper answers at all,
// whether it accepts this user, and hands over every message it sends.
class HelperConnection : public QObject
{
    Q_OBJECT

public:
    explicit HelperConnection(QString socketPath, QObject *parent = nullptr);

    // Connects; exactly one of ready, unavailable and refused follows, on the
    // event loop.
    void open();
    void send(const QJsonObject &message);
    void close();

    // Sends one request on a connection of its own and hands the first answer
    // to `done`; nullopt when no helper answers, it refuses this user, or it
    // closes without an answer. Dropped when `receiver` is gone by then.
    static void ask(const QString &socketPath, const QJsonObject &request, QObject *receiver,
                    const std::function<void(std::optional<QJsonObject>)> &done);

signals:
    // The helper greeted this user: requests may be sent.
    void ready();
    // No helper listens on the socket (none installed, or not running).
    void unavailable();
    // A helper answers but does not serve this user; `reason` is a sentence for the user.
    void refused(const QString &reason);
    void received(const QJsonObject &message);
    // The connection ended after it was ready (the helper closed it or ended).
    void closed();

private:
    void readMessages();
    // The socket reports an error or the close: what was sent before it is read first.
    void fail(QLocalSocket::LocalSocketError error);
    void end(QLocalSocket::LocalSocketError error);

    QString m_socketPath;
    QLocalSocket m_socket;
    bool m_greeted = false;
    bool m_done = false; // closed, unavailable or refused already told
};
