/*
 * Turns the asynchronous WebSocket exchange into calls that return their answer. Each command
 * carries a fresh number, and `receive` files the reply under that number in `m_answers` before
 * announcing it, which ends the nested event loop in which `call` waits. Messages without a number
 * go out as events instead. `open` has to succeed first, since `call` refuses to send otherwise.
 */
#include "devtoolsconnection.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

bool DevToolsConnection::open(const QUrl &address, int timeoutMs)
{
    // Unique, so that opening again does not deliver each message twice.
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &DevToolsConnection::receive, Qt::UniqueConnection);
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    connect(&m_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    connect(&m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    m_socket.open(address);
    // A quit before exec() has no effect, so an attempt that has already failed or connected must
    // not enter the loop.
    if (m_socket.state() != QAbstractSocket::UnconnectedState && !isOpen())
        loop.exec();
    return isOpen();
}

DevToolsConnection::Answer DevToolsConnection::call(const QString &method, const QJsonObject &params,
                                                    const QString &sessionId, int timeoutMs)
{
    if (!isOpen())
        return {{}, QStringLiteral("not connected")};
    const int id = ++m_lastId;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!sessionId.isEmpty())
        command.insert("sessionId", sessionId);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));

    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    connect(&m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    // Other calls may run inside this loop; their answers must not end this wait.
    connect(this, &DevToolsConnection::answerReceived, &loop, [&loop, id](int answered) {
        if (answered == id)
            loop.quit();
    });
    if (!m_answers.contains(id))
        loop.exec();
    // The loop also ends on timeout or disconnection, so the stored answer decides, even if the
    // socket has closed since.
    if (!m_answers.contains(id))
        return {{}, isOpen() ? QStringLiteral("no answer to %1").arg(method) : QStringLiteral("connection closed")};
    return m_answers.take(id);
}

void DevToolsConnection::receive(const QString &message)
{
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString sessionId = object.value("sessionId").toString();
    if (!object.contains("id")) {
        emit eventReceived(object.value("method").toString(), object.value("params").toObject(), sessionId);
        return;
    }
    const int id = object.value("id").toInt();
    const QString error = object.value("error").toObject().value("message").toString();
    // Stored before the signal, because the woken `call` looks for it here. Without an error
    // object the text is empty, which means success.
    m_answers.insert(id, {object.value("result").toObject(), error});
    emit answerReceived(id, QPrivateSignal());
}
