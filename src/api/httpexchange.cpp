/*
 * Sends one HTTP request over a TCP or TLS socket and reports its outcome through a callback.
 * start() queues connectToServer(), whose socket signals lead to sendRequest() and then to
 * readAnswer(), which feeds the reader and lets follow() turn the reader's state into a result. An
 * answer, a socket error, a timer and the owner's destruction all finish through end(), and
 * m_ended lets only the first of them count. The object then deletes itself, and start() gives its
 * caller no pointer to it.
 */
#include "httpexchange.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QtDebug>

namespace {

// A header value never ends its line early.
QByteArray singleLine(QByteArray value)
{
    value.replace('\r', QByteArray()).replace('\n', QByteArray()).replace('\0', QByteArray());
    return value;
}

QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // Only an IPv6 address has a colon here, and QUrl returns it without brackets: ::1 with port
    // 8080 becomes [::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    // -1 means that the URL names no port; the default port is then left out of the header.
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

QByteArray serialize(const HttpRequest &request)
{
    QByteArray bytes = request.method + ' ' + requestTarget(request.url) + " HTTP/1.1\r\n";
    const auto addHeader = [&bytes](const QByteArray &name, const QByteArray &value) {
        bytes += name + ": " + singleLine(value) + "\r\n";
    };
    addHeader("Host", hostHeader(request.url));
    for (const auto &[name, value] : request.headers)
        addHeader(name, value);
    // A POST without a body still sends "Content-Length: 0", so the server knows that nothing
    // follows; a GET without a body sends no length.
    if (request.method == "POST" || !request.body.isEmpty())
        addHeader("Content-Length", QByteArray::number(request.body.size()));
    addHeader("Connection", "close");
    return bytes + "\r\n" + request.body;
}

bool isSecure(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool isReachable(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (isSecure(url) || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}

} // namespace

void HttpExchange::start(const HttpRequest &request, qint64 maxBodyBytes, const QObject *owner, Finished finished)
{
    auto *exchange = new HttpExchange(request, maxBodyBytes, std::move(finished));
    connect(owner, &QObject::destroyed, exchange, &HttpExchange::cancel);
    // Even a request that cannot be sent answers on a later turn of the loop.
    QMetaObject::invokeMethod(exchange, &HttpExchange::connectToServer, Qt::QueuedConnection);
}

HttpExchange::HttpExchange(const HttpRequest &request, qint64 maxBodyBytes, Finished finished)
    : m_request(request)
    , m_finished(std::move(finished))
    , m_reader(maxBodyBytes)
{
    // The timers run from construction, so connecting and the TLS handshake count against both
    // limits. A limit of 0 or less leaves its timer inactive, which readAnswer() relies on for the
    // stall guard.
    const auto startTimer = [this](QTimer &timer, int limitMs) {
        if (limitMs <= 0)
            return;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] { conclude(ApiResult::Failure::Timeout); });
        timer.start(limitMs);
    };
    startTimer(m_deadline, request.timeLimitMs);
    startTimer(m_stallGuard, request.stallLimitMs);
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::connectToServer()
{
    // The owner may have been destroyed between start() and this queued call.
    if (m_ended)
        return;
    const QUrl &url = m_request.url;
    if (!isReachable(url)) {
        qWarning().noquote() << "Backend request not sent: the API address is not an http or https address.";
        conclude(ApiResult::Failure::Connection);
        return;
    }
    const bool secure = isSecure(url);
    m_socket.reset(secure ? new QSslSocket : new QTcpSocket);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &HttpExchange::readAnswer);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &HttpExchange::peerClosed);
    // An ordinary close by the peer is also reported as an error. Whether the answer was whole by
    // then is for peerClosed() to decide; when disconnected calls it again, m_ended is already
    // set.
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            peerClosed();
            return;
        }
        qWarning().noquote() << "Backend connection failed:" << m_socket->errorString();
        conclude(ApiResult::Failure::Connection);
    });

    const QString host = url.host(QUrl::FullyEncoded);
    if (secure) {
        auto *socket = static_cast<QSslSocket *>(m_socket.get());
        // Waits for encrypted instead of connected, so the request is written only after the TLS
        // handshake. Certificate errors are not ignored, so they arrive as a socket error.
        connect(socket, &QSslSocket::encrypted, this, &HttpExchange::sendRequest);
        socket->connectToHostEncrypted(host, quint16(url.port(443)));
    } else {
        connect(m_socket.get(), &QTcpSocket::connected, this, &HttpExchange::sendRequest);
        m_socket->connectToHost(host, quint16(url.port(80)));
    }
}

void HttpExchange::sendRequest()
{
    m_socket->write(serialize(m_request));
}

void HttpExchange::readAnswer()
{
    const QByteArray bytes = m_socket->readAll();
    // start() on a running timer begins its full interval again, so the guard measures the gap
    // between arrivals: with a limit of 5000 ms, bytes at 4 s and 8 s move the timeout to 13 s.
    if (!bytes.isEmpty() && m_stallGuard.isActive())
        m_stallGuard.start();
    follow(m_reader.read(bytes));
}

void HttpExchange::peerClosed()
{
    if (m_ended)
        return;
    // Bytes may still be buffered when the close is reported, so they are read first. Only if they
    // leave the answer open does finish() judge the close itself.
    readAnswer();
    if (!m_ended)
        follow(m_reader.finish());
}

void HttpExchange::follow(HttpResponseReader::State state)
{
    switch (state) {
    case HttpResponseReader::State::Reading:
        break;
    case HttpResponseReader::State::Complete:
        concludeWith({ApiResult::Failure::None, m_reader.status(), m_reader.contentType(), m_reader.body()});
        break;
    case HttpResponseReader::State::TooLarge:
        conclude(ApiResult::Failure::TooLarge);
        break;
    case HttpResponseReader::State::Malformed:
        conclude(ApiResult::Failure::Unreadable);
        break;
    case HttpResponseReader::State::Truncated:
        conclude(ApiResult::Failure::Connection);
        break;
    }
}

// A failure carries status 0 and no body, even when part of an answer had arrived.
void HttpExchange::conclude(ApiResult::Failure failure)
{
    concludeWith({failure, 0, {}, {}});
}

void HttpExchange::concludeWith(const HttpOutcome &outcome)
{
    if (m_ended)
        return;
    // Ending first means that nothing the callback sets off, such as the owner's destruction, can
    // conclude a second time. The deletion is only queued, so m_finished is still valid for the
    // call.
    end();
    m_finished(outcome);
}

void HttpExchange::cancel()
{
    if (!m_ended)
        end();
}

// Closes the connection at once and lets the exchange go; nothing more is read.
void HttpExchange::end()
{
    m_ended = true;
    m_deadline.stop();
    m_stallGuard.stop();
    if (m_socket) {
        // Disconnected before abort(), which could otherwise emit disconnected and lead back into
        // peerClosed().
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // This may run inside a signal of the socket that this object owns, so the deletion has to
    // wait until that signal has returned.
    deleteLater();
}
