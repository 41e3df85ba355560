/*
 * Collects each connection's bytes until a whole request is there, records it and lets a
 * replaceable function decide the answer. A normal reply closes the connection, so a client needs
 * a new one for its next request. The same code serves plain and TLS connections, since only the
 * listener differs.
 */
#include "scriptedhttpserver.h"

#include <QSslServer>
#include <QTcpSocket>
#include <QUrl>

QByteArray ScriptedHttpServer::Request::header(const QByteArray &name) const
{
    // With repeated headers the first one wins.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool ScriptedHttpServer::Request::hasHeader(const QByteArray &name) const
{
    // Tells a header sent with an empty value from one that is absent, which header() cannot.
    for (const auto &entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::unique_ptr<QTcpServer> ScriptedHttpServer::listener(const std::optional<QSslConfiguration> &tls)
{
    if (!tls)
        return std::make_unique<QTcpServer>();
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(*tls);
    return server;
}

ScriptedHttpServer::ScriptedHttpServer(const std::optional<QSslConfiguration> &tls, const QHostAddress &address)
    : m_scheme(tls ? "https" : "http")
{
    // Set before listening, so that there is a function to call whatever the test scripts.
    answerWith(json(R"({"success":true})"));
    m_server = listener(tls);
    m_server->listen(address, 0);
    // A TLS connection is pending only once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Several connections may be waiting behind one signal.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            ++m_connections;
            serve(socket);
        }
    });
}

QByteArray ScriptedHttpServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QString::fromLatin1(m_scheme));
    url.setHost(m_server->serverAddress().toString());
    url.setPort(m_server->serverPort());
    return url.toEncoded();
}

void ScriptedHttpServer::answerWith(const Answer &answer)
{
    // The lambda keeps its own copy, so the caller's answer need not outlive this call.
    m_decide = [answer](const Request &) { return answer; };
}

void ScriptedHttpServer::answerWith(std::function<Answer(const Request &)> decide)
{
    m_decide = std::move(decide);
}

// Reads one request (headers, then a body of Content-Length bytes) and answers it.
void ScriptedHttpServer::serve(QTcpSocket *socket)
{
    // One buffer for each connection, shared with the handler below and freed along with it.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // A request may arrive in pieces: every read parses again from the start, and nothing is
        // recorded until it is complete.
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Skips lines without a colon or without a name before it.
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // With the header's end at 60 and a Content-Length of 10, the buffer must hold 60 + 4 + 10
        // = 74 bytes. Without that header the length stays 0.
        if (buffer->size() < headerEnd + 4 + length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        // A connection answered with silence stays open, and its next bytes must start a fresh
        // request.
        buffer->clear();
        // Recorded before the decision, so the deciding function already finds this request in
        // requests().
        m_requests.append(request);

        const Answer answer = m_decide(request);
        switch (answer.kind) {
        case Answer::Kind::Close:
            // Drops the connection at once, without a reply.
            socket->abort();
            return;
        case Answer::Kind::Silence:
            return;
        case Answer::Kind::Reply:
            break;
        }
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
        if (!answer.contentType.isEmpty())
            reply += "Content-Type: " + answer.contentType + "\r\n";
        for (const auto &[name, value] : answer.headers)
            reply += name + ": " + value + "\r\n";
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(reply + answer.body);
        // Closes only after the queued reply has been written.
        socket->disconnectFromHost();
    });
}
