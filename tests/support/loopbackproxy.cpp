/*
 * Parses one client's proxy handshake per accepted connection, notes what was asked, then either
 * writes a refusal or relays bytes to a fixed local port. Client bytes collect in one buffer, and
 * a phase that only moves forward decides how they are read, so messages may arrive split or
 * joined. Socket signals drive each session, and both the HTTP and the SOCKS path end in the same
 * tunnel, refusal and closing steps. The proxy owns its sessions, which stay until it is
 * destroyed.
 */
#include "loopbackproxy.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

namespace {

bool same(const std::optional<std::pair<QByteArray, QByteArray>> &given,
          const std::optional<std::pair<QByteArray, QByteArray>> &required)
{
    // With nothing required, any login passes, even none. Otherwise an absent login compares
    // unequal to the required pair and fails.
    return !required || given == required;
}

std::optional<std::pair<QByteArray, QByteArray>> basicCredentials(const QByteArray &authorization)
{
    if (!authorization.startsWith("Basic "))
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromBase64(authorization.mid(6));
    // The first colon splits the pair, so a password may hold colons: "a:b:c" gives the user "a"
    // and the password "b:c".
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return std::pair{decoded.left(colon), decoded.mid(colon + 1)};
}

} // namespace

QByteArray LoopbackProxy::Ask::header(const QByteArray &name) const
{
    // The first matching line wins. Splitting at '\n' leaves a '\r' on each line, which trimming
    // removes from the value.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// One client's connection: the handshake of its protocol, then the tunnel.
class ProxySession : public QObject
{
public:
    ProxySession(LoopbackProxy *proxy, QTcpSocket *client)
        : QObject(proxy)
        , m_proxy(proxy)
        , m_client(client)
    {
        // A pending socket belongs to the server that accepted it; from here it lives and dies
        // with the session.
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, &ProxySession::readClient);
        connect(client, &QTcpSocket::disconnected, this, &ProxySession::close);
    }

private:
    // HTTP goes from Greeting straight to Opening. SOCKS passes through Request, and through Login
    // only when credentials are required.
    enum class Phase { Greeting, Login, Request, Opening, Tunnel, Done };

    void readClient()
    {
        // While the tunnel is still opening, neither reader consumes anything, so early client
        // bytes wait here until the server side is connected.
        m_pending += m_client->readAll();
        if (m_phase == Phase::Tunnel) {
            m_server->write(std::exchange(m_pending, {}));
            return;
        }
        if (m_proxy->m_protocol == LoopbackProxy::Protocol::HttpConnect)
            readHttpHead();
        else
            readSocks();
    }

    void readHttpHead()
    {
        if (m_phase != Phase::Greeting)
            return;
        const qsizetype end = m_pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        LoopbackProxy::Ask ask;
        // The head keeps its blank line. Bytes after it belong to the tunnel and stay in the
        // buffer.
        ask.head = m_pending.left(end + 4);
        m_pending.remove(0, end + 4);
        const QList<QByteArray> requestLine = ask.head.left(ask.head.indexOf("\r\n")).split(' ');
        ask.target = requestLine.value(1);
        ask.credentials = basicCredentials(ask.header("Proxy-Authorization"));
        // Recorded before the verdict, so refused requests show up among the asks too.
        m_proxy->m_asks.append(ask);
        // The order matters: a scripted answer overrides every check, and a configured refusal is
        // reached only with acceptable credentials. Testing for null lets an empty but non-null
        // script close the connection without a word.
        if (!m_proxy->scriptedAnswer.isNull())
            refuse(m_proxy->scriptedAnswer);
        else if (requestLine.value(0) != "CONNECT")
            refuse("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        else if (!same(ask.credentials, m_proxy->requiredCredentials))
            refuse("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"loopback\"\r\n"
                   "Content-Length: 0\r\n\r\n");
        else if (m_proxy->refusal != 0)
            refuse("HTTP/1.1 " + QByteArray::number(m_proxy->refusal) + " Refused\r\nContent-Length: 0\r\n\r\n");
        else
            openTunnel("HTTP/1.1 200 Connection established\r\n\r\n");
    }

    // RFC 1928 and, for the login, RFC 1929.
    void readSocks()
    {
        // Lengths above 127 would turn negative as plain signed chars.
        const auto byte = [this](qsizetype i) { return quint8(m_pending.at(i)); };
        if (m_phase == Phase::Greeting) {
            // The greeting is a version, a count and that many methods: 05 02 00 02 is complete at
            // 2 + 2 = 4 bytes.
            if (m_pending.size() < 2 || m_pending.size() < 2 + byte(1))
                return;
            const QByteArray methods = m_pending.mid(2, byte(1));
            m_pending.remove(0, 2 + byte(1));
            // Exactly one method is acceptable, chosen by whether credentials are required; what
            // else the client offers does not matter.
            const char wanted = m_proxy->requiredCredentials ? '\x02' : '\x00';
            if (!methods.contains(wanted)) {
                refuse(QByteArray("\x05\xff", 2));
                return;
            }
            m_client->write(QByteArray("\x05") + wanted);
            m_phase = m_proxy->requiredCredentials ? Phase::Login : Phase::Request;
        }
        // Not an else: the client may have sent its next message in the same read, and no further
        // signal would come for bytes already buffered.
        if (m_phase == Phase::Login) {
            // Each size check makes the length byte read by the next one valid, so their order
            // must stay. User "ab" with password "xyz" needs 3 + 2 + 3 = 8 bytes.
            if (m_pending.size() < 2 || m_pending.size() < 3 + byte(1)
                || m_pending.size() < 3 + byte(1) + byte(2 + byte(1)))
                return;
            const qsizetype userLength = byte(1);
            const qsizetype passwordLength = byte(2 + userLength);
            m_credentials = std::pair{m_pending.mid(2, userLength), m_pending.mid(3 + userLength, passwordLength)};
            m_pending.remove(0, 3 + userLength + passwordLength);
            if (!same(m_credentials, m_proxy->requiredCredentials)) {
                // A refused login never gets as far as a request, where asks are otherwise
                // recorded.
                m_proxy->m_asks.append({{}, {}, m_credentials});
                refuse(QByteArray("\x01\x01", 2));
                return;
            }
            m_client->write(QByteArray("\x01\x00", 2));
            m_phase = Phase::Request;
        }
        if (m_phase == Phase::Request)
            readSocksRequest();
    }

    void readSocksRequest()
    {
        if (m_pending.size() < 5)
            return;
        const quint8 type = quint8(m_pending.at(3));
        // A name's length includes its own length byte: "abc" counts 1 + 3 = 4, which makes the
        // whole request 4 + 4 + 2 = 10 bytes.
        const qsizetype addressLength = type == 1 ? 4 : type == 4 ? 16 : 1 + quint8(m_pending.at(4));
        if (m_pending.size() < 4 + addressLength + 2)
            return;
        const QByteArray address = m_pending.mid(4, addressLength);
        // The port is big-endian: 0x01 0xBB gives 1 * 256 + 187 = 443.
        const quint16 port = quint16(quint8(m_pending.at(4 + addressLength)) << 8 | quint8(m_pending.at(5 + addressLength)));
        m_pending.remove(0, 4 + addressLength + 2);
        QByteArray host = address.mid(1); // a name, after its length
        if (type == 1)
            host = QHostAddress(qFromBigEndian<quint32>(address.constData())).toString().toLatin1();
        else if (type == 4)
            host = '[' + QHostAddress(reinterpret_cast<const quint8 *>(address.constData())).toString().toLatin1() + ']';
        m_proxy->m_asks.append({host + ':' + QByteArray::number(port), {}, m_credentials});
        const QByteArray boundTo("\x00\x01\x7f\x00\x00\x01\x00\x00", 8);
        if (m_proxy->refusal != 0)
            refuse(QByteArray("\x05\x02", 2) + boundTo);
        else
            openTunnel(QByteArray("\x05\x00", 2) + boundTo);
    }

    void openTunnel(const QByteArray &grant)
    {
        m_phase = Phase::Opening;
        m_server = new QTcpSocket(this);
        // Keeps an application-wide proxy, possibly this very one, from being applied to the
        // tunnel's own connection.
        m_server->setProxy(QNetworkProxy::NoProxy);
        // The grant is written only once the server side is connected; if connecting fails, the
        // client is closed without an answer. The grant also precedes any server bytes.
        connect(m_server, &QTcpSocket::connected, this, [this, grant] {
            m_phase = Phase::Tunnel;
            m_client->write(grant);
            if (!m_pending.isEmpty())
                m_server->write(std::exchange(m_pending, {}));
        });
        connect(m_server, &QTcpSocket::readyRead, this, [this] { m_client->write(m_server->readAll()); });
        connect(m_server, &QTcpSocket::disconnected, this, &ProxySession::close);
        connect(m_server, &QTcpSocket::errorOccurred, this, &ProxySession::close);
        m_server->connectToHost(QHostAddress::LocalHost, m_proxy->m_tunnelPort);
    }

    void refuse(const QByteArray &answer)
    {
        // Disconnecting waits for queued bytes to be written, so the answer still goes out before
        // the connection ends.
        m_client->write(answer);
        close();
    }

    void close()
    {
        // Either socket's end or an error leads here, and disconnecting can signal again from
        // within this call. The phase lets only the first call act.
        if (m_phase == Phase::Done)
            return;
        m_phase = Phase::Done;
        m_client->disconnectFromHost();
        if (m_server)
            m_server->disconnectFromHost();
    }

    LoopbackProxy *const m_proxy;
    QTcpSocket *const m_client;
    QTcpSocket *m_server = nullptr;
    Phase m_phase = Phase::Greeting;
    QByteArray m_pending;
    std::optional<std::pair<QByteArray, QByteArray>> m_credentials;
};

LoopbackProxy::LoopbackProxy(Protocol protocol, quint16 tunnelPort)
    : m_protocol(protocol)
    , m_tunnelPort(tunnelPort)
{
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            ++m_connections;
            new ProxySession(this, client);
        }
    });
}

QString LoopbackProxy::address(const QString &user, const QString &password) const
{
    QUrl url;
    url.setScheme(m_protocol == Protocol::HttpConnect ? QStringLiteral("http") : QStringLiteral("socks5"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setUserName(user);
    url.setPassword(password);
    return url.toString(QUrl::FullyEncoded);
}
