#pragma once

#include <QJsonObject>
#include <QObject>
#include <QWebSocket>

// One connection to a Chromium's DevTools endpoint (a WebSocket on loopback):
// commands with their answers, and the events Chromium sends. Waiting for an
// answer spins the event loop, so everything else in the process keeps running.
class DevToolsConnection : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        QJsonObject result;
        QString error; // empty when the command succeeded
    };

    bool open(const QUrl &address, int timeoutMs);
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    // Runs one command, in the page session `sessionId` or (empty) the
    // browser's own, and waits for its answer.
    Answer call(const QString &method, const QJsonObject &params = {}, const QString &sessionId = {},
                int timeoutMs = 10000);

signals:
    void eventReceived(const QString &method, const QJsonObject &params, const QString &sessionId);
    void answerReceived(int id, QPrivateSignal);

private:
    void receive(const QString &message);

    QWebSocket m_socket;
    int m_lastId = 0;
    QHash<int, Answer> m_answers;
};
