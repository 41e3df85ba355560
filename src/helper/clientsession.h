#pragma once

#include "peercredentials.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

class OpenVpnRuns;
class QLocalSocket;

// One accepted connection of a caller the helper trusts: reads its requests
// line by line, answers them and relays the events of the runs it started.
// Deletes itself when the connection closes.
class ClientSession : public QObject
{
    Q_OBJECT

public:
    ClientSession(QLocalSocket *socket, const PeerCredentials &peer, OpenVpnRuns &runs, QObject *parent = nullptr);

private:
    void readRequests();
    void handle(const QJsonObject &request);
    void start(const QJsonObject &request);
    void sendRefusal(const QString &reason);
    void send(const QJsonObject &message);
    // Answers with an error and, when `closes`, ends the connection.
    void fail(const QString &reason, bool closes);

    QLocalSocket *const m_socket; // a child of this session
    const PeerCredentials m_peer;
    OpenVpnRuns &m_runs;
    bool m_closing = false;
};
