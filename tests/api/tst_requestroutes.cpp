#include "api/backendapi.h"
#include "api/httpexchange.h"
#include "api/proxyroute.h"
#include "loopbackproxy.h"
#include "providersimulation.h"
#include "scriptedhttpserver.h"
#include "selfsignedidentity.h"
#include "testsupport.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// Where a request goes and how it gets there: plain http only on this
// machine, the system's proxy (an HTTP proxy's tunnel, SOCKS5) and the
// User-Agent. The test runs in a network of its own with only a loopback
// interface: a name of another machine is never resolved or reached, even by
// a fault, and every "other machine" here is reached only through a proxy of
// the test that hands every tunnel to a server on 127.0.0.1.

namespace {

// Proxy variables of one case; "{proxy}" in a value stands for the test
// proxy's host and port, "{down}" for a loopback port where nothing listens.
using Environment = QList<std::pair<QByteArray, QString>>;
using Credentials = std::optional<std::pair<QByteArray, QByteArray>>;

const QByteArray userAgent = "TavrinVPN/" TAVRINVPN_VERSION " (Linux)";

const QString cannotReachProxy =
    QStringLiteral("The proxy server cannot be reached. Check the proxy settings and try again.");
const QString asksForCredentials = QStringLiteral("The proxy server asks for a user name and password.");
const QString insecureAddress =
    QStringLiteral("The server's address does not start with https://, so nothing was sent to it.");

// Sets the proxy variables of one case, with every other one the system
// reads unset, and puts the machine's own back at the end.
class ProxyEnvironment
{
public:
    explicit ProxyEnvironment(const Environment &variables, quint16 proxyPort = 0)
    {
        for (const QByteArray &name : names) {
            if (qEnvironmentVariableIsSet(name.constData()))
                m_saved.append({name, qgetenv(name.constData())});
            qunsetenv(name.constData());
        }
        const QString proxy = QStringLiteral("127.0.0.1:%1").arg(proxyPort);
        const QString down = QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort());
        for (const auto &[name, value] : variables)
            qputenv(name.constData(),
                    QString(value).replace(QLatin1String("{proxy}"), proxy).replace(QLatin1String("{down}"), down).toUtf8());
    }

    ~ProxyEnvironment()
    {
        for (const QByteArray &name : names)
            qunsetenv(name.constData());
        for (const auto &[name, value] : m_saved)
            qputenv(name.constData(), value);
    }

private:
    inline static const QList<QByteArray> names{"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                                "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};
    QList<std::pair<QByteArray, QByteArray>> m_saved;
};

// Trusts these authorities besides the system's while it lives, as
// TAVRINVPN_EXTRA_CA makes the client do.
class ExtraAuthorities
{
public:
    explicit ExtraAuthorities(const QList<QSslCertificate> &authorities)
        : m_original(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration tls = m_original;
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + authorities);
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    ~ExtraAuthorities() { QSslConfiguration::setDefaultConfiguration(m_original); }

private:
    const QSslConfiguration m_original;
};

// Sends one request through the layer and waits for its outcome.
std::optional<HttpOutcome> exchange(const QString &address)
{
    QObject owner;
    std::optional<HttpOutcome> outcome;
    HttpRequest request{"GET", QUrl(address), {}, {}};
    request.stallLimitMs = 10000;
    HttpExchange::start(request, 1024 * 1024, &owner, [&outcome](const HttpOutcome &result) { outcome = result; });
    return QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 15000) ? outcome : std::nullopt;
}

QByteArray credentialsText(const Credentials &credentials)
{
    return credentials ? credentials->first + ':' + credentials->second : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(ProxyRoute::Kind)
Q_DECLARE_METATYPE(LoopbackProxy::Protocol)
Q_DECLARE_METATYPE(ApiResult::Failure)
Q_DECLARE_METATYPE(Credentials)

class RequestRoutesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void routeFromTheSystem_data();
    void routeFromTheSystem();
    void throughProxies_data();
    void throughProxies();
    void unusableProxyAnswers_data();
    void unusableProxyAnswers();
    void plainHttpOnlyOnThisMachine_data();
    void plainHttpOnlyOnThisMachine();
    void flagPictures_data();
    void flagPictures();
    void failuresReachTheScreens_data();
    void failuresReachTheScreens();

private:
    QTemporaryDir m_folder;
    std::optional<SelfSignedIdentity> m_identity;
};

void RequestRoutesTest::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("No TLS backend");
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("The openssl program is not installed");
    QVERIFY(m_folder.isValid());
    // The provider's server: its certificate names it and 127.0.0.1, the
    // address of every proxy here, so that a certificate checked against
    // the proxy instead of the server would pass.
    QString error;
    m_identity = makeSelfSignedIdentity(m_folder.path(), QStringLiteral("DNS:provider.test,IP:127.0.0.1"), &error);
    QVERIFY2(m_identity, qPrintable(error));
}

void RequestRoutesTest::routeFromTheSystem_data()
{
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QString>("address");
    QTest::addColumn<ProxyRoute::Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    using Kind = ProxyRoute::Kind;
    const QString api = QStringLiteral("https://api.provider.test/api");
    const std::pair<QByteArray, QString> httpsProxy{"https_proxy", QStringLiteral("http://proxy.test:3128")};
    QTest::newRow("nothing set") << Environment{} << api << Kind::Direct << QString() << 0 << QString() << QString();
    QTest::newRow("https_proxy") << Environment{httpsProxy} << api << Kind::HttpTunnel << "proxy.test" << 3128
                                 << QString() << QString();
    // Debian's Qt asks libproxy, which reads the upper-case names too and
    // takes http_proxy where no https_proxy is set.
    QTest::newRow("HTTPS_PROXY") << Environment{{"HTTPS_PROXY", "http://proxy.test:3128"}} << api << Kind::HttpTunnel
                                 << "proxy.test" << 3128 << QString() << QString();
    QTest::newRow("http_proxy serves https too") << Environment{{"http_proxy", "http://plain.test:8000"}} << api
                                                 << Kind::HttpTunnel << "plain.test" << 8000 << QString() << QString();
    QTest::newRow("https_proxy before http_proxy")
        << Environment{{"http_proxy", "http://plain.test:8000"}, httpsProxy} << api << Kind::HttpTunnel << "proxy.test"
        << 3128 << QString() << QString();
    QTest::newRow("credentials percent-decoded")
        << Environment{{"https_proxy", "http://us%40er:p%3Ass%20w%25rd@proxy.test:3128"}} << api << Kind::HttpTunnel
        << "proxy.test" << 3128 << "us@er" << "p:ss w%rd";
    QTest::newRow("no port: 8080") << Environment{{"https_proxy", "http://proxy.test"}} << api << Kind::HttpTunnel
                                   << "proxy.test" << 8080 << QString() << QString();
    QTest::newRow("SOCKS5 with credentials") << Environment{{"https_proxy", "socks5://u:pw@socks.test:1085"}} << api
                                             << Kind::Socks5 << "socks.test" << 1085 << "u" << "pw";
    QTest::newRow("SOCKS5, no port: 1080") << Environment{{"https_proxy", "socks5://socks.test"}} << api << Kind::Socks5
                                           << "socks.test" << 1080 << QString() << QString();
    QTest::newRow("no_proxy, the domain") << Environment{httpsProxy, {"no_proxy", ".provider.test"}} << api
                                          << Kind::Direct << QString() << 0 << QString() << QString();
    QTest::newRow("no_proxy, the host") << Environment{httpsProxy, {"no_proxy", "other.test,api.provider.test"}} << api
                                        << Kind::Direct << QString() << 0 << QString() << QString();
    QTest::newRow("NO_PROXY") << Environment{httpsProxy, {"NO_PROXY", ".provider.test"}} << api << Kind::Direct
                              << QString() << 0 << QString() << QString();
    QTest::newRow("no_proxy, another domain") << Environment{httpsProxy, {"no_proxy", ".other.test"}} << api
                                              << Kind::HttpTunnel << "proxy.test" << 3128 << QString() << QString();
    for (const char *loopback : {"https://127.0.0.1:8443/", "https://127.8.9.10/", "https://[::1]/", "https://localhost/"})
        QTest::addRow("loopback never through a proxy: %s", loopback)
            << Environment{httpsProxy, {"http_proxy", "http://plain.test:8000"}} << QString::fromLatin1(loopback)
            << Kind::Direct << QString() << 0 << QString() << QString();
}

// The route is what the system's settings say, asked afresh for each request.
void RequestRoutesTest::routeFromTheSystem()
{
    QFETCH(Environment, environment);
    QFETCH(QString, address);
    QFETCH(ProxyRoute::Kind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    const ProxyEnvironment settings(environment);

    const ProxyRoute route = ProxyRoute::forRequest(QUrl(address));

    QCOMPARE(route.kind, kind);
    QCOMPARE(route.host, host);
    QCOMPARE(route.port, port);
    QCOMPARE(route.user, user);
    QCOMPARE(route.password, password);
}

void RequestRoutesTest::throughProxies_data()
{
    QTest::addColumn<LoopbackProxy::Protocol>("protocol");
    QTest::addColumn<Credentials>("required");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<Environment>("environment");
    // %1 stands for the server's port.
    QTest::addColumn<QString>("address");
    QTest::addColumn<ApiResult::Failure>("failure");
    QTest::addColumn<QString>("message");
    // What the proxy was asked for ("host:port", %1 the server's port; empty:
    // nothing) and with which credentials.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<Credentials>("given");

    const auto http = LoopbackProxy::Protocol::HttpConnect;
    const auto socks = LoopbackProxy::Protocol::Socks5;
    const auto none = ApiResult::Failure::None;
    const auto proxyFailure = ApiResult::Failure::Proxy;
    const Credentials anonymous;
    const Credentials login = std::pair<QByteArray, QByteArray>{"us@er", "p:ss w%rd"};
    const Environment viaProxy{{"https_proxy", "http://{proxy}"}};
    const Environment withLogin{{"https_proxy", "http://us%40er:p%3Ass%20w%25rd@{proxy}"}};
    const QString provider = QStringLiteral("https://provider.test:%1/api/services");
    const QString target = QStringLiteral("provider.test:%1");

    QTest::newRow("direct, no proxy set") << http << anonymous << 0 << Environment{}
                                          << "https://127.0.0.1:%1/api/services" << none << QString() << QString()
                                          << anonymous;
    QTest::newRow("direct: this machine never through the proxy")
        << http << anonymous << 0 << viaProxy << "https://127.0.0.1:%1/api/services" << none << QString() << QString()
        << anonymous;
    QTest::newRow("through the proxy") << http << anonymous << 0 << viaProxy << provider << none << QString() << target
                                       << anonymous;
    QTest::newRow("through the proxy, no_proxy for another domain")
        << http << anonymous << 0 << Environment{viaProxy[0], {"no_proxy", "localhost,.other.test"}} << provider
        << none << QString() << target << anonymous;
    QTest::newRow("proxy with credentials") << http << login << 0 << withLogin << provider << none << QString()
                                            << target << login;
    QTest::newRow("407, no credentials") << http << login << 0 << viaProxy << provider << proxyFailure
                                         << asksForCredentials << target << anonymous;
    QTest::newRow("407, wrong credentials")
        << http << login << 0 << Environment{{"https_proxy", "http://us%40er:guess@{proxy}"}} << provider
        << proxyFailure << QStringLiteral("The proxy server did not accept the user name and password.") << target
        << Credentials(std::pair<QByteArray, QByteArray>{"us@er", "guess"});
    QTest::newRow("403") << http << anonymous << 403 << viaProxy << provider << proxyFailure
                         << QStringLiteral("The proxy server refused the connection to the server (HTTP 403).")
                         << target << anonymous;
    QTest::newRow("proxy down") << http << anonymous << 0 << Environment{{"https_proxy", "http://{down}"}} << provider
                                << proxyFailure << cannotReachProxy << QString() << anonymous;
    // The proxy hands the tunnel to the same server, whose certificate names
    // provider.test and the proxy's address, but not other.test.
    QTest::newRow("certificate checked against the server's name")
        << http << anonymous << 0 << viaProxy << "https://other.test:%1/api/services" << ApiResult::Failure::Connection
        << QStringLiteral("Cannot reach the server. Check your connection and try again.")
        << QStringLiteral("other.test:%1") << anonymous;
    // The name goes to the SOCKS5 proxy, which resolves it.
    QTest::newRow("SOCKS5") << socks << anonymous << 0 << Environment{{"https_proxy", "socks5://{proxy}"}} << provider
                            << none << QString() << target << anonymous;
    QTest::newRow("SOCKS5 with credentials")
        << socks << login << 0 << Environment{{"https_proxy", "socks5://us%40er:p%3Ass%20w%25rd@{proxy}"}} << provider
        << none << QString() << target << login;
    QTest::newRow("SOCKS5, no credentials") << socks << login << 0 << Environment{{"https_proxy", "socks5://{proxy}"}}
                                            << provider << proxyFailure << asksForCredentials << QString() << anonymous;
    // Qt reads a SOCKS5 refusal of a name as the proxy's failure to resolve
    // it (as one server signals that); of an address, it is a refusal.
    QTest::newRow("SOCKS5 refuses a name") << socks << anonymous << 1
                                           << Environment{{"https_proxy", "socks5://{proxy}"}} << provider
                                           << ApiResult::Failure::Connection
                                           << QStringLiteral("Cannot reach the server. Check your connection and try again.")
                                           << target << anonymous;
    QTest::newRow("SOCKS5 refuses an address")
        << socks << anonymous << 1 << Environment{{"https_proxy", "socks5://{proxy}"}}
        << "https://192.0.2.10:%1/api/services" << proxyFailure
        << QStringLiteral("The proxy server refused the connection to the server.") << QStringLiteral("192.0.2.10:%1")
        << anonymous;
}

// The request takes the system's route; TLS runs inside the tunnel with the
// certificate checked against the server's name; the server and the HTTP
// proxy both read the client's User-Agent; the proxy's password is in no
// console line and no message.
void RequestRoutesTest::throughProxies()
{
    QFETCH(LoopbackProxy::Protocol, protocol);
    QFETCH(Credentials, required);
    QFETCH(int, refusal);
    QFETCH(Environment, environment);
    QFETCH(QString, address);
    QFETCH(ApiResult::Failure, failure);
    QFETCH(QString, message);
    QFETCH(QString, asked);
    QFETCH(Credentials, given);
    ScriptedHttpServer server(m_identity->serverConfiguration());
    server.answerWith(ScriptedHttpServer::json(R"({"success":true})"));
    LoopbackProxy proxy(protocol, server.port());
    proxy.requiredCredentials = required;
    proxy.refusal = refusal;
    const ProxyEnvironment settings(environment, proxy.port());
    const ExtraAuthorities trust({m_identity->certificate});
    ConsoleCapture console;

    const std::optional<HttpOutcome> outcome = exchange(address.arg(server.port()));

    QVERIFY(outcome);
    QVERIFY2(outcome->failure == failure, qPrintable(console.lines().join(u'\n')));
    QCOMPARE(ApiResult::failed(failure, outcome->failureMessage).failureMessage,
             failure == ApiResult::Failure::None ? QString() : message);
    const QString expectedAsk = asked.arg(server.port());
    QCOMPARE(proxy.asks().isEmpty(), expectedAsk.isEmpty());
    // Qt's SOCKS5 client may ask again after a refusal; the HTTP tunnel is
    // asked for once.
    if (protocol == LoopbackProxy::Protocol::HttpConnect)
        QVERIFY(proxy.asks().size() <= 1);
    for (const LoopbackProxy::Ask &ask : proxy.asks()) {
        QCOMPARE(QString::fromLatin1(ask.target), expectedAsk);
        QCOMPARE(credentialsText(ask.credentials), credentialsText(given));
        if (protocol == LoopbackProxy::Protocol::HttpConnect) {
            QCOMPARE(ask.header("Host"), expectedAsk.toLatin1());
            QCOMPARE(ask.header("User-Agent"), userAgent);
        }
    }
    if (failure == ApiResult::Failure::None) {
        QCOMPARE(outcome->status, 200);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].target, QByteArray("/api/services"));
        QCOMPARE(server.requests()[0].header("Host"), QUrl(address.arg(server.port())).authority().toLatin1());
        QCOMPARE(server.requests()[0].header("User-Agent"), userAgent);
        QVERIFY(!server.requests()[0].hasHeader("Proxy-Authorization"));
    } else {
        QVERIFY(server.requests().isEmpty());
    }
    for (const QString &line : console.lines()) {
        QVERIFY2(!line.contains(QLatin1String("p:ss")) && !line.contains(QLatin1String("guess")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("%3Ass")), qPrintable(line));
    }
}

void RequestRoutesTest::unusableProxyAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("closed without an answer") << QByteArray("");
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n");
    QTest::newRow("cut off") << QByteArray("HTTP/1.1 200 Connection established\r\nVia: loopback\r\n");
    QTest::newRow("endless head") << "HTTP/1.1 200 Connection established\r\nX-Filler: " + QByteArray(100 * 1024, 'a');
    // TLS begins with the client's word: bytes before it are not the server's.
    QTest::newRow("bytes after the tunnel's head")
        << QByteArray("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n\r\n");
}

// An HTTP proxy whose answer to CONNECT is no usable answer: the request is
// not sent, and the user reads why.
void RequestRoutesTest::unusableProxyAnswers()
{
    QFETCH(QByteArray, answer);
    ScriptedHttpServer server(m_identity->serverConfiguration());
    LoopbackProxy proxy(LoopbackProxy::Protocol::HttpConnect, server.port());
    proxy.scriptedAnswer = answer;
    const ProxyEnvironment settings({{"https_proxy", "http://{proxy}"}}, proxy.port());
    const ExtraAuthorities trust({m_identity->certificate});

    const std::optional<HttpOutcome> outcome = exchange(QStringLiteral("https://provider.test:%1/api").arg(server.port()));

    QVERIFY(outcome);
    QCOMPARE(outcome->failure, ApiResult::Failure::Proxy);
    QCOMPARE(outcome->failureMessage,
             QStringLiteral("The proxy server's answer could not be read. Check the proxy settings and try again."));
    QCOMPARE(proxy.asks().size(), 1);
    QCOMPARE(server.connections(), 0);
}

void RequestRoutesTest::plainHttpOnlyOnThisMachine_data()
{
    QTest::addColumn<QString>("listenOn");
    // %1 stands for the server's port.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("sent");

    const QString local = QStringLiteral("127.0.0.1");
    QTest::newRow("127.0.0.1") << local << "http://127.0.0.1:%1/api/services" << true;
    QTest::newRow("elsewhere in 127.0.0.0/8") << "127.3.4.5" << "http://127.3.4.5:%1/api/services" << true;
    QTest::newRow("::1") << "::1" << "http://[::1]:%1/api/services" << true;
    QTest::newRow("localhost") << local << "http://localhost:%1/api/services" << true;
    QTest::newRow("upper-case scheme and name") << local << "HTTP://LOCALHOST:%1/api/services" << true;
    QTest::newRow("a name of another machine") << local << "http://provider.test:%1/api/services" << false;
    QTest::newRow("an address of another machine") << local << "http://192.0.2.10:%1/api/services" << false;
    QTest::newRow("a name that begins with localhost") << local << "http://localhost.provider.test:%1/api/services"
                                                       << false;
    QTest::newRow("a name that begins with a loopback address") << local << "http://127.0.0.1.provider.test:%1/api"
                                                                << false;
}

// Plain http is sent only to this machine. Any other http address is refused
// before any connection: the proxy that would tunnel it records nothing, and
// the console says why without the request's path, query or body.
void RequestRoutesTest::plainHttpOnlyOnThisMachine()
{
    QFETCH(QString, listenOn);
    QFETCH(QString, address);
    QFETCH(bool, sent);
    ScriptedHttpServer server(std::nullopt, QHostAddress(listenOn));
    QVERIFY(server.port() != 0);
    LoopbackProxy proxy(LoopbackProxy::Protocol::HttpConnect, server.port());
    const ProxyEnvironment settings({{"http_proxy", "http://{proxy}"}, {"https_proxy", "http://{proxy}"}}, proxy.port());
    ConsoleCapture console;

    const std::optional<HttpOutcome> outcome = exchange(address.arg(server.port()) + "?token=SECRET");

    QVERIFY(outcome);
    QCOMPARE(outcome->failure, sent ? ApiResult::Failure::None : ApiResult::Failure::InsecureAddress);
    QCOMPARE(server.requests().size(), sent ? 1 : 0);
    QCOMPARE(proxy.connections(), 0);
    if (sent) {
        QCOMPARE(server.requests()[0].header("User-Agent"), userAgent);
        return;
    }
    QCOMPARE(server.connections(), 0);
    QCOMPARE(ApiResult::failed(outcome->failure, outcome->failureMessage).failureMessage, insecureAddress);
    const QString host = QUrl(address).host();
    QCOMPARE(console.lines().size(), 1);
    QCOMPARE(console.lines()[0],
             QStringLiteral("Request not sent: plain http is used only for this machine's own addresses (localhost, "
                            "127.0.0.0/8, ::1), and %1 is not one of them; its address must start with https://.")
                 .arg(host));
}

void RequestRoutesTest::flagPictures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("throughTheProxy");

    QTest::newRow("this machine: directly, whatever the proxy")
        << "https://127.0.0.1:%1/flags/de.svg" << true << false;
    // The tunnel reaches the simulation's HTTPS server, whose certificate
    // names 127.0.0.1 alone: the proxy's own address, not the name asked for.
    QTest::newRow("under another name through the proxy: refused by the certificate check")
        << "https://flags.provider.test:%1/flags/de.svg" << false << true;
}

// The provider simulation's HTTPS flag server, trusted the way the demo makes
// the client trust it, reached by the request layer.
void RequestRoutesTest::flagPictures()
{
    QFETCH(QString, address);
    QFETCH(bool, shown);
    QFETCH(bool, throughTheProxy);
    QLoggingCategory::setFilterRules(QStringLiteral("provider-sim.info=false"));
    QTemporaryDir tlsFolder;
    SimulationSettings simulated;
    simulated.apiPort = 0;
    simulated.flagPort = 0;
    simulated.tlsFolder = tlsFolder.path();
    simulated.runVpnServers = false;
    ProviderSimulation simulation;
    QString error;
    QVERIFY2(simulation.start(simulated, &error), qPrintable(error));
    const quint16 flagPort = quint16(simulation.flagAddress().port());
    LoopbackProxy proxy(LoopbackProxy::Protocol::HttpConnect, flagPort);
    const ProxyEnvironment settings({{"https_proxy", "http://{proxy}"}}, proxy.port());
    const ExtraAuthorities trust(QSslCertificate::fromPath(simulation.caCertificatePath()));

    const std::optional<HttpOutcome> outcome = exchange(address.arg(flagPort));

    QVERIFY(outcome);
    QCOMPARE(outcome->failure, shown ? ApiResult::Failure::None : ApiResult::Failure::Connection);
    QCOMPARE(outcome->status, shown ? 200 : 0);
    QCOMPARE(outcome->contentType.startsWith("image/svg+xml"), shown);
    QCOMPARE(outcome->body.contains("<svg"), shown);
    QCOMPARE(proxy.asks().size(), throughTheProxy ? 1 : 0);
    if (throughTheProxy)
        QCOMPARE(proxy.asks()[0].target, "flags.provider.test:" + QByteArray::number(flagPort));
}

void RequestRoutesTest::failuresReachTheScreens_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<ApiResult::Failure>("failure");
    QTest::addColumn<QString>("message");

    QTest::newRow("plain http to another machine") << "http://provider.test/api" << 0
                                                   << ApiResult::Failure::InsecureAddress << insecureAddress;
    QTest::newRow("the proxy refuses") << "https://provider.test/api" << 403 << ApiResult::Failure::Proxy
                                       << "The proxy server refused the connection to the server (HTTP 403).";
}

// What the screens show of a failed request, with no secret of the request
// or of the proxy in it or on the console.
void RequestRoutesTest::failuresReachTheScreens()
{
    QFETCH(QString, baseUrl);
    QFETCH(int, refusal);
    QFETCH(ApiResult::Failure, failure);
    QFETCH(QString, message);
    LoopbackProxy proxy(LoopbackProxy::Protocol::HttpConnect, closedLoopbackPort());
    proxy.refusal = refusal;
    const ProxyEnvironment settings({{"https_proxy", "http://user:proxy-SECRET@{proxy}"}}, proxy.port());
    ConsoleCapture console;
    QObject receiver;
    std::optional<ApiResult> result;

    BackendApi(baseUrl).login(QStringLiteral("a@b.c"), QStringLiteral("password-SECRET"), &receiver,
                              [&result](const ApiResult &outcome) { result = outcome; });

    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->hasAnswer());
    QCOMPARE(result->failure, failure);
    QCOMPARE(result->failureMessage, message);
    QVERIFY(!console.lines().isEmpty());
    for (const QString &line : console.lines())
        QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
}

QTEST_GUILESS_MAIN(RequestRoutesTest)
#include "tst_requestroutes.moc"
