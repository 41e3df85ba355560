/*
 * Brings up the simulated provider in a fixed order and keeps the addresses it ends up on. start()
 * loads the data, then runs four steps that each leave something for a later one: the flag step
 * yields the certificate authority's path, the VPN step reads that file and makes the network the
 * tunnel page listens in, and the API step needs the flag address. The first step that fails ends
 * the chain with its message in `error`. The listeners share bindListener() for opening and
 * logRequests() for logging.
 */
#include "providersimulation.h"

#include "flagpictures.h"
#include "tlsidentity.h"
#include "vpnclientconfig.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>

namespace {

Q_LOGGING_CATEGORY(lcRequests, "provider-sim")

// Plain HTTP on its usual port: the tunnel page is fetched by hand, too.
constexpr quint16 tunnelPagePort = 80;

// One line per answered request: method, path and status. The query and the
// headers stay out, so no token reaches the log.
void logRequests(QHttpServer &server)
{
    server.afterRequest([](QHttpServerResponse &&response, const QHttpServerRequest &request) {
        // valueToKey() returns null for a value that is no single enum key, hence the "?". A GET
        // of /api?x=1 answered well is logged as "GET /api 200".
        const char *method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
        qCInfo(lcRequests).noquote() << QByteArray(method ? method : "?").toUpper() << request.url().path()
                                     << int(response.statusCode());
        return std::move(response);
    });
}

// Listens on `server` and hands it to `http`, which then owns it.
bool bindListener(QHttpServer &http, QTcpServer *server, const QHostAddress &host, quint16 port, const char *what,
                  QString *error)
{
    // Parented before listening, so that a listener that fails to open is still deleted with
    // `http`.
    server->setParent(&http);
    if (!server->listen(host, port)) {
        *error = QStringLiteral("cannot listen for %1 on %2 port %3: %4")
                     .arg(QLatin1String(what), host.toString())
                     .arg(port)
                     .arg(server->errorString());
        return false;
    }
    // bind() expects a server that already listens, so this comes after listen().
    http.bind(server);
    return true;
}

QUrl listenerAddress(const QString &scheme, const QHostAddress &host, quint16 port, const QString &path)
{
    QUrl address;
    address.setScheme(scheme);
    address.setHost(host.toString());
    address.setPort(port);
    address.setPath(path);
    return address;
}

} // namespace

ProviderSimulation::ProviderSimulation() = default;
ProviderSimulation::~ProviderSimulation() = default;

bool ProviderSimulation::start(const SimulationSettings &settings, QString *error)
{
    if (!settings.host.isLoopback()) {
        *error = QStringLiteral("refusing to listen on %1: only loopback addresses are allowed")
                     .arg(settings.host.toString());
        return false;
    }
    m_data = ProviderData::fromFile(settings.dataFile, error);
    return m_data && listenForFlags(settings, error) && startVpnServers(settings, error)
           && listenForTunnelPage(error) && listenForApi(settings, error);
}

bool ProviderSimulation::listenForFlags(const SimulationSettings &settings, QString *error)
{
    const std::optional<TlsIdentity> identity =
        prepareTlsIdentity(settings.tlsFolder, QStringLiteral("flag-server"), {settings.host}, error);
    if (!identity)
        return false;
    // startVpnServers() reads the authority from this path, so this step has to run before it.
    m_caCertificatePath = identity->caCertificatePath;

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity->certificate);
    tls.setPrivateKey(identity->privateKey);
    // Asks the client for no certificate of its own; the client's check of this server is
    // unaffected.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto *listener = new QSslServer;
    listener->setSslConfiguration(tls);
    if (!bindListener(m_flagServer, listener, settings.host, settings.flagPort, "flag pictures", error))
        return false;

    m_flagServer.route(QStringLiteral("/flags/<arg>"), QHttpServerRequest::Method::Get, [](const QString &file) {
        // "de.svg" looks up the picture "de". A name without the ending gives an empty picture, as
        // an unknown flag does, and both are answered with 404.
        const QByteArray picture = file.endsWith(QStringLiteral(".svg")) ? flagPicture(file.chopped(4)) : QByteArray();
        if (picture.isEmpty())
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        return QHttpServerResponse(QByteArrayLiteral("image/svg+xml"), picture);
    });
    logRequests(m_flagServer);
    // The port is read back from the listener, because a flagPort of 0 lets the system choose one.
    m_flagAddress = listenerAddress(QStringLiteral("https"), settings.host, listener->serverPort(), QStringLiteral("/flags/"));
    return true;
}

bool ProviderSimulation::startVpnServers(const SimulationSettings &settings, QString *error)
{
    QFile ca(m_caCertificatePath);
    if (!ca.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(m_caCertificatePath, ca.errorString());
        return false;
    }
    const QByteArray caCertificate = ca.readAll();
    // Done before the check of runVpnServers, so the configurations are filled in even when no
    // server is started.
    m_data->completeOvpn([&](const Server &server) {
        return vpnClientConfiguration(server.ip, settings.vpnPort, caCertificate, server.linuxDesktopProfile);
    });
    if (!settings.runVpnServers)
        return true;
    return m_vpnServers.start(
        *m_data, {settings.vpnPort, settings.tlsFolder, settings.simulationProgram, settings.redirectGateway}, error);
}

bool ProviderSimulation::listenForTunnelPage(QString *error)
{
    const TunnelNetwork *network = m_vpnServers.tunnelNetwork();
    // Without VPN servers there is no network to listen in. That counts as success, and the tunnel
    // page's address stays empty.
    if (!network)
        return true;
    const QHostAddress address = TunnelNetwork::pageAddress();
    // A socket stays in the network namespace it was made in, so only opening the listener has to
    // happen inside; the routes are added and served from outside.
    const bool listening = network->runInside(
        [&] { return bindListener(m_tunnelPageServer, new QTcpServer, address, tunnelPagePort, "the tunnel page", error); },
        error);
    if (!listening)
        return false;

    // A request comes from the client's address inside its tunnel, in the subnet of its server.
    m_tunnelPageServer.route(QStringLiteral("/"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest &request) {
        QString server = m_vpnServers.serverNameFor(request.remoteAddress());
        if (server.isEmpty())
            server = QStringLiteral("(unknown)");
        const QString text = QStringLiteral("You reached the TavrinVPN demo network through server %1.\n").arg(server);
        return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), text.toUtf8());
    });
    logRequests(m_tunnelPageServer);
    m_tunnelPageAddress = QUrl(QStringLiteral("http://%1/").arg(address.toString())); // port 80 goes unsaid
    return true;
}

bool ProviderSimulation::listenForApi(const SimulationSettings &settings, QString *error)
{
    auto *listener = new QTcpServer;
    if (!bindListener(m_apiServer, listener, settings.host, settings.apiPort, "the API", error))
        return false;

    // The port really in use, also when apiPort is 0. The three addresses below share this one
    // listener and differ only in their path.
    const quint16 port = listener->serverPort();
    m_apiAddress = listenerAddress(QStringLiteral("http"), settings.host, port, QStringLiteral("/api"));
    m_googleAddress = listenerAddress(QStringLiteral("http"), settings.host, port, QStringLiteral("/google"));
    m_appleAddress = listenerAddress(QStringLiteral("http"), settings.host, port, QStringLiteral("/apple"));
    m_data->placeApiAddress(m_apiAddress.toString());

    // The server records name their flags without the scheme; the client adds "https:".
    const QString flagAddress = m_flagAddress.toString().mid(m_flagAddress.scheme().size() + 1);
    m_routes = std::make_unique<BackendRoutes>(*m_data, m_tokens, m_appleSignInCodes, m_vpnServers, flagAddress);
    m_google = std::make_unique<GoogleParties>(*m_data, m_googleAddress.toString());
    m_apple = std::make_unique<AppleParties>(*m_data, m_appleSignInCodes);
    m_routes->addTo(m_apiServer);
    m_google->addTo(m_apiServer);
    m_apple->addTo(m_apiServer);
    logRequests(m_apiServer);
    return true;
}
