/*
 * Carries one HTTP/1.1 request over a socket of its own, directly, through a SOCKS5 proxy or
 * through a CONNECT tunnel. The start is queued, then the address is checked, the route chosen and
 * the socket connected. While m_proxyAnswer is set, incoming bytes belong to the proxy's answer;
 * afterwards they go to m_reader. An exchange ends once, guarded by m_ended: either with an
 * outcome for the callback or, when the owner is gone, silently. It then deletes itself.
 */
#include "httpexchange.h"

#include "proxytunnel.h"
#include "requestaddress.h"
#include "useragent.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtDebug>

namespace {

// A header value never ends its line early.
QByteArray singleLine(QByteArray value)
{
    // The characters are dropped and the rest is joined: a value of two lines, "a" and "b", is
    // sent as "ab".
    value.replace('\r', QByteArray()).replace('\n', QByteArray()).replace('\0', QByteArray());
    return value;
}

QByteArray requestTarget(const QUrl &url)
{
    // The fully encoded form is plain ASCII, so toLatin1 loses nothing.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    // The request line needs a path, so an address of a host alone asks for "/".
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
    addHeader("Host", RequestAddress::authority(request.url));
    addHeader("User-Agent", clientUserAgent());
    for (const auto &[name, value] : request.headers)
        addHeader(name, value);
    // A POST with an empty body still states a length of 0; a GET without a body sends no length
    // at all.
    if (request.method == "POST" || !request.body.isEmpty())
        addHeader("Content-Length", QByteArray::number(request.body.size()));
    addHeader("Connection", "close");
    return bytes + "\r\n" + request.body;
}

} // namespace

void HttpExchange::start(const HttpRequest &request, qint64 maxBodyBytes, const QObject *owner, Finished finished)
{
    // The exchange has no parent and belongs to itself: end() schedules its deletion. The owner's
    // destruction only cancels it.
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
    const auto startTimer = [this](QTimer &timer, int limitMs) {
        if (limitMs <= 0)
            return;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] { conclude(ApiResult::Failure::Timeout); });
        // The timers start at construction, so their limits also cover the name lookup, the proxy
        // and the TLS handshake.
        timer.start(limitMs);
    };
    startTimer(m_deadline, request.timeLimitMs);
    startTimer(m_stallGuard, request.stallLimitMs);
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::connectToServer()
{
    // The owner may be destroyed between start() and this queued call. cancel() has then ended the
    // exchange, but its deferred deletion is still waiting behind this call.
    if (m_ended)
        return;
    const QUrl &url = m_request.url;
    switch (RequestAddress::check(url)) {
    case RequestAddress::Verdict::Sendable:
        break;
    case RequestAddress::Verdict::NotHttp:
        qWarning().noquote() << "Request not sent: the address is not an http or https address.";
        conclude(ApiResult::Failure::Connection);
        return;
    case RequestAddress::Verdict::PlainHttpOffLoopback:
        qWarning().noquote() << QStringLiteral("Request not sent: plain http is used only for this machine's own "
                                               "addresses (localhost, 127.0.0.0/8, ::1), and %1 is not one of "
                                               "them; its address must start with https://.")
                                    .arg(url.host());
        conclude(ApiResult::Failure::InsecureAddress);
        return;
    }

    m_route = ProxyRoute::forRequest(url);
    // The later casts to QSslSocket rely on this choice: they ask isSecure about the same address,
    // which must not change in between.
    m_socket.reset(RequestAddress::isSecure(url) ? new QSslSocket : new QTcpSocket);
    // The route chosen here is the only one: left to itself, a Qt socket
    // would look for a proxy of its own.
    m_socket->setProxy(m_route.kind == ProxyRoute::Kind::Socks5 ? m_route.socksProxy()
                                                                : QNetworkProxy(QNetworkProxy::NoProxy));
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &HttpExchange::readAvailable);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &HttpExchange::peerClosed);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, &HttpExchange::socketFailed);
    if (m_route.kind == ProxyRoute::Kind::HttpTunnel)
        connectThroughTunnel();
    else
        connectToTarget();
}

void HttpExchange::connectToTarget()
{
    const QString host = m_request.url.host(QUrl::FullyEncoded);
    const quint16 port = RequestAddress::port(m_request.url);
    if (RequestAddress::isSecure(m_request.url)) {
        auto *socket = static_cast<QSslSocket *>(m_socket.get());
        // The request waits for encrypted, not connected: at connected the TLS handshake has not
        // yet taken place.
        connect(socket, &QSslSocket::encrypted, this, &HttpExchange::sendRequest);
        socket->connectToHostEncrypted(host, port);
    } else {
        connect(m_socket.get(), &QTcpSocket::connected, this, &HttpExchange::sendRequest);
        m_socket->connectToHost(host, port);
    }
}

void HttpExchange::connectThroughTunnel()
{
    // Setting this reader marks the tunnel phase, for reading bytes as well as for blaming
    // failures on the proxy. Only the head of the answer to CONNECT is read.
    m_proxyAnswer.emplace(0, HttpResponseReader::Extent::HeadOnly);
    connect(m_socket.get(), &QTcpSocket::connected, this,
            [this] { m_socket->write(ProxyTunnel::connectRequest(m_request.url, m_route)); });
    // Even a QSslSocket connects in plain TCP here; TLS starts in enterTunnel, once the proxy has
    // agreed.
    m_socket->connectToHost(m_route.host, m_route.port);
}

// The proxy has opened the tunnel: the request goes through it, inside TLS
// for https.
void HttpExchange::enterTunnel()
{
    // From here on, bytes go to m_reader and a socket failure is no longer put down to the HTTP
    // proxy. Callers must not touch m_proxyAnswer after this.
    m_proxyAnswer.reset();
    if (!RequestAddress::isSecure(m_request.url)) {
        sendRequest();
        return;
    }
    auto *socket = static_cast<QSslSocket *>(m_socket.get());
    connect(socket, &QSslSocket::encrypted, this, &HttpExchange::sendRequest);
    // The certificate must name the server, not the proxy the socket is
    // connected to; the name also goes out as the TLS server name.
    socket->setPeerVerifyName(m_request.url.host(QUrl::FullyEncoded));
    socket->startClientEncryption();
}

void HttpExchange::sendRequest()
{
    m_socket->write(serialize(m_request));
}

void HttpExchange::readAvailable()
{
    const QByteArray bytes = m_socket->readAll();
    // Arriving bytes restart the stall limit in full: with 60 seconds, a byte at second 59 allows
    // 60 more. The deadline is never extended. An inactive guard means that no stall limit was
    // set, and it must stay off.
    if (!bytes.isEmpty() && m_stallGuard.isActive())
        m_stallGuard.start();
    if (m_proxyAnswer)
        followProxyAnswer(m_proxyAnswer->read(bytes));
    else
        follow(m_reader.read(bytes));
}

void HttpExchange::peerClosed()
{
    if (m_ended)
        return;
    // Bytes may still wait in the socket's buffer when the connection closes, and they can
    // complete the answer. They are read before the reader is told that nothing more follows.
    readAvailable();
    if (m_ended)
        return;
    if (m_proxyAnswer)
        followProxyAnswer(m_proxyAnswer->finish());
    else
        follow(m_reader.finish());
}

void HttpExchange::socketFailed(QAbstractSocket::SocketError error)
{
    // Since the request asks for "Connection: close", a close by the peer is a normal end and the
    // reader decides whether the answer was whole. The disconnected signal may report the same
    // close again; m_ended then stops the second call.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        peerClosed();
        return;
    }
    // Before its answer to CONNECT, every failure is the HTTP proxy's.
    if (m_proxyAnswer) {
        failThroughProxy({}, m_socket->errorString());
        return;
    }
    if (m_route.kind == ProxyRoute::Kind::Socks5) {
        // No message means the error is not put down to the SOCKS proxy, and it is reported below
        // as an ordinary connection failure.
        if (const auto message = ProxyTunnel::socksFailure(error, m_route.hasCredentials())) {
            failThroughProxy(*message, m_socket->errorString());
            return;
        }
    }
    qWarning().noquote() << "Backend connection failed:" << m_socket->errorString();
    conclude(ApiResult::Failure::Connection);
}

void HttpExchange::followProxyAnswer(HttpResponseReader::State state)
{
    switch (state) {
    case HttpResponseReader::State::Reading:
        return;
    case HttpResponseReader::State::Complete:
        break;
    case HttpResponseReader::State::Malformed:
    case HttpResponseReader::State::TooLarge:
    case HttpResponseReader::State::Truncated:
        failThroughProxy(ProxyTunnel::unusableAnswer(),
                         QStringLiteral("its answer to CONNECT is not HTTP, too long or cut off"));
        return;
    }
    const int status = m_proxyAnswer->status();
    // Any 2xx status opens the tunnel, not just 200; a 407, for instance, ends the request as a
    // proxy failure.
    if (status < 200 || status > 299) {
        failThroughProxy(ProxyTunnel::refusal(status, m_route.hasCredentials()),
                         QStringLiteral("it answered CONNECT with HTTP %1").arg(status));
        return;
    }
    // TLS starts with the client's word: a proxy that already sent more has
    // not opened a clean tunnel.
    if (m_proxyAnswer->unreadBytes() > 0) {
        failThroughProxy(ProxyTunnel::unusableAnswer(), QStringLiteral("bytes followed its answer to CONNECT"));
        return;
    }
    enterTunnel();
}

void HttpExchange::follow(HttpResponseReader::State state)
{
    switch (state) {
    case HttpResponseReader::State::Reading:
        break;
    case HttpResponseReader::State::Complete:
        // A whole answer counts as success at this level whatever its HTTP status; the status is
        // passed along for the receiver to judge.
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

// `detail` is for the console; neither it nor `message` holds the credentials.
void HttpExchange::failThroughProxy(const QString &message, const QString &detail)
{
    // Without this check, a late signal would log a failure for a request that has already ended.
    if (m_ended)
        return;
    qWarning().noquote() << QStringLiteral("Request through the proxy %1 failed: %2").arg(m_route.name(), detail);
    conclude(ApiResult::Failure::Proxy, message);
}

void HttpExchange::conclude(ApiResult::Failure failure, const QString &message)
{
    concludeWith({failure, 0, {}, {}, message});
}

void HttpExchange::concludeWith(const HttpOutcome &outcome)
{
    if (m_ended)
        return;
    // Ending comes before the callback. If the callback destroys the owner, cancel() finds m_ended
    // set and does nothing, and the deferred deletion keeps this object alive until the callback
    // has returned.
    end();
    m_finished(outcome);
}

void HttpExchange::cancel()
{
    // The callback is not called here, because the receiver it was meant for is being destroyed.
    if (!m_ended)
        end();
}

// Closes the connection at once and lets the exchange go; nothing more is read.
void HttpExchange::end()
{
    m_ended = true;
    m_deadline.stop();
    m_stallGuard.stop();
    // There is no socket yet when the address was refused or the owner went away before
    // connecting.
    if (m_socket) {
        // The signals are cut first, so that those abort() emits do not come back into this
        // object.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    deleteLater();
}
