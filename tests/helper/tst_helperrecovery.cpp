// The helper heals a tunnel at once instead of leaving it to its peer's
// time-out, and the connection screen shows it: "Connecting..." while OpenVPN
// restarts, "Connected to VPN." again when it is back, the connected time
// counting on. On the way from a desktop to its VPN server (TestNetwork: the
// client side with the helper and the client, a router, the server side with
// real OpenVPN servers and a web page behind them) a wake announced by a
// stand-in for logind on a system bus of the test's own, the router dropping
// the tunnel's packets and the default route moving to a second link each
// make the tunnel come back; an idle tunnel, OpenVPN's own routes and routes
// put back as they were are left alone. The times each recovery took are
// printed. Runs as the real root in namespaces of its own; the client
// reaches the helper as root, which the helper always serves.
#include "helperclient.h"
#include "helperprocess.h"
#include "privatesystembus.h"
#include "providerrequests.h"
#include "pushingvpnserver.h"
#include "screens/screenfactory.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "scriptedhttpserver.h"
#include "testcallers.h"
#include "testnetwork.h"
#include "testsupport.h"
#include "tlsidentity.h"
#include "tunclientprofile.h"
#include "tunnel/helperprotocol.h"
#include "tunnel/tunnelcontroller.h"
#include "tunnelhealth.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const QByteArray sitePage = "You reached the site behind the VPN server.\n";
const QString connectingText = QStringLiteral("Connecting...");
const QString connectedText = QStringLiteral("Tap to Disconnect");
const QString connectedBar = QStringLiteral("Connected to VPN.");
// The server side's rules that keep the tunnel's gateway from answering pings.
const QString quietGatewayTable = QStringLiteral("quiet_gateway");

// The servers of the server side, one for each way a provider pushes its routes.
enum class Server {
    // redirect-gateway def1, keepalive 10 60, as providers push them.
    AllTraffic,
    // Pings every second and gives its client up after 3 seconds of silence.
    QuickToGiveUp,
    // Plain redirect-gateway: OpenVPN replaces the default route itself.
    ReplacesTheDefaultRoute,
};

bool runIp(const QString &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments.split(u' ')) == 0;
}

QString routeTo(const QHostAddress &address)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("get"), address.toString()});
    ip.waitForFinished();
    return QString::fromUtf8(ip.readAllStandardOutput());
}

} // namespace

class HelperRecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void wakeBringsTheTunnelBack();
    void onlyLogindsWakeCounts();
    void cutPathRecovers_data();
    void cutPathRecovers();
    void idleTunnelIsLeftAlone_data();
    void idleTunnelIsLeftAlone();
    void defaultRouteOnAnotherLinkReconnects();
    void ownRoutesAndRoutesPutBackChangeNothing_data();
    void ownRoutesAndRoutesPutBackChangeNothing();

private:
    // Opens the connection screen of a service on `server` and connects.
    ServiceDetailScreen *openConnected(Server server);
    // The screen showed "Connecting..." since `mark` (an index of m_statuses)
    // and is connected again.
    bool cameBackSince(qsizetype mark) const;
    // Waits until the screen is back after `mark`, at most `limitMs` from
    // `since`, and prints how long it took after `what`; false (with what
    // the screen showed) when it is not back in time.
    bool comesBack(qsizetype mark, const QElapsedTimer &since, int limitMs, const char *what);
    bool siteAnswers();
    void printTime(const char *what, qint64 ms);

    TestNetwork m_network;
    QTemporaryDir m_tlsFolder;
    QString m_caPem;
    PushingVpnServer m_servers[TestNetwork::serverAddressCount];
    std::unique_ptr<ScriptedHttpServer> m_site;
    PrivateSystemBus m_bus;
    HelperProcess m_helper;

    std::unique_ptr<ScriptedHttpServer> m_backend;
    QString m_profile; // what the backend hands out as the server's ovpn
    std::unique_ptr<TestServices> m_services;
    ServiceDetailScreen *m_screen = nullptr;
    QStringList m_bars;
    QStringList m_statuses; // the screen's status text, each time it changed
};

void HelperRecoveryTest::initTestCase()
{
    QString error;
    QVERIFY2(m_network.create(&error), qPrintable(error));

    // The simulation's authority vouches for loopback addresses alone; the
    // client's profile checks the server's certificate, not its address.
    const std::optional<TlsIdentity> identity = prepareTlsIdentity(
        m_tlsFolder.path(), QStringLiteral("recovery-test-server"), {QHostAddress(QHostAddress::LocalHost)}, &error);
    QVERIFY2(identity, qPrintable(error));
    QFile ca(identity->caCertificatePath);
    QVERIFY(ca.open(QIODevice::ReadOnly));
    m_caPem = QString::fromLatin1(ca.readAll());
    const QString serverSide = m_network.networkPath(TestNetwork::Side::Server);
    // The servers' tun devices get no IPv6 of their own: the router
    // solicitation each would send through the tunnel is traffic no test
    // asked for, and an idle tunnel is to be idle.
    QVERIFY2(m_network.run(TestNetwork::Side::Server, QStringLiteral("sysctl"),
                           {QStringLiteral("-qw"), QStringLiteral("net.ipv6.conf.default.disable_ipv6=1")}, &error),
             qPrintable(error));
    const QStringList pushes[TestNetwork::serverAddressCount] = {
        {QStringLiteral("redirect-gateway def1"), QStringLiteral("ping 10"), QStringLiteral("ping-restart 60")},
        {QStringLiteral("redirect-gateway def1"), QStringLiteral("ping 1"), QStringLiteral("ping-restart 3")},
        {QStringLiteral("redirect-gateway"), QStringLiteral("ping 10"), QStringLiteral("ping-restart 60")},
    };
    for (int index = 0; index < TestNetwork::serverAddressCount; ++index) {
        QVERIFY2(m_servers[index].start(*identity, TestNetwork::serverAddress(index).toString(),
                                        QStringLiteral("10.%1.0.0").arg(110 + index), QStringLiteral("subnet"), {},
                                        pushes[index], &error, serverSide),
                 qPrintable(error));
    }
    QVERIFY2(m_network.runInside(
                 TestNetwork::Side::Server,
                 [this] {
                     m_site = std::make_unique<ScriptedHttpServer>(std::nullopt, TestNetwork::siteAddress());
                     m_site->answerWith(ScriptedHttpServer::Answer{200, "text/plain", sitePage});
                     return m_site->port() != 0;
                 },
                 &error),
             qPrintable(error));
    // Nothing but a tunnel reaches the site.
    QVERIFY(!siteAnswers());

    QVERIFY2(m_bus.start({QStringLiteral("org.freedesktop.login1")}, &error), qPrintable(error));
    QVERIFY2(m_helper.start(TestCallers::trustedGroup, m_bus.address(), {}, &error), qPrintable(error));
}

void HelperRecoveryTest::init()
{
    m_backend = std::make_unique<ScriptedHttpServer>();
    m_backend->answerWith([this](const ScriptedHttpServer::Request &) {
        const QJsonObject server{{"id", 11},
                                 {"server_name", "Recovery"},
                                 {"server_ip", TestNetwork::serverAddress().toString()},
                                 {"status", "Online"},
                                 {"server_status", "Enabled"},
                                 {"ovpn", m_profile}};
        const QJsonObject service{{"id", 57},           {"username", "one-57"},     {"password", "vpn-pass-57"},
                                  {"onlineusers", 0},   {"max_connections", 3},     {"server", QJsonArray{server}}};
        return ScriptedHttpServer::json(QJsonDocument(QJsonObject{{"success", true}, {"service", service}}).toJson());
    });
    m_services = std::make_unique<TestServices>(
        nullptr, "BASEURL=https://127.0.0.1:9\nBASEURL_API=" + m_backend->baseUrl() + "/api\n", m_helper.socketPath());
    m_bars.clear();
    m_statuses.clear();
    connect(&m_services->messageBar, &MessageBar::changed, this, [this] {
        if (m_services->messageBar.isShown())
            m_bars.append(m_services->messageBar.text());
    });
    m_services->seed([](SessionStore &store) {
        store.set(SessionKey::accessToken, QStringLiteral("t0k3n"));
        store.set(SessionKey::userId, QStringLiteral("7"));
        store.set(SessionKey::serviceId, QStringLiteral("57"));
    });
}

void HelperRecoveryTest::cleanup()
{
    m_services.reset();
    m_screen = nullptr;
    m_backend.reset();
    // No tunnel of this test outlives it, and the way out is as before.
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::root));
    client.send({{QStringLiteral("type"), HelperProtocol::Type::stop}});
    QVERIFY(client.waitFor(HelperProtocol::Type::stopped));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            HelperClient asking;
            if (!asking.connectAs(m_helper.socketPath(), TestCallers::root))
                return false;
            asking.send({{QStringLiteral("type"), HelperProtocol::Type::status}});
            const std::optional<QJsonObject> state = asking.waitFor(HelperProtocol::Type::state);
            return state && !state->value(QStringLiteral("running")).toBool();
        }(),
        15000);
    QString error;
    // Either may be gone already.
    m_network.blockPath(false, &error);
    m_network.run(TestNetwork::Side::Server, QStringLiteral("nft"),
                  {QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"), quietGatewayTable},
                  &error);
    QVERIFY(runIp(QStringLiteral("link set %1 up").arg(TestNetwork::linkName(TestNetwork::Link::Outside))));
    QVERIFY2(m_network.useLink(TestNetwork::Link::Outside, &error), qPrintable(error));
}

void HelperRecoveryTest::cleanupTestCase()
{
    QCOMPARE(m_helper.terminate(), 0);
}

ServiceDetailScreen *HelperRecoveryTest::openConnected(Server server)
{
    m_profile = tunClientProfile(TestNetwork::serverAddress(int(server)).toString(), 1194, m_caPem);
    m_services->navigation.push(
        createScreen(m_services->context, Screen::Kind::ServiceDetail, QVariant::fromValue<qint64>(57)));
    m_screen = qobject_cast<ServiceDetailScreen *>(m_services->navigation.top());
    connect(m_screen, &ServiceDetailScreen::stateChanged, this, [this] {
        if (m_statuses.isEmpty() || m_statuses.last() != m_screen->statusText())
            m_statuses.append(m_screen->statusText());
    });
    if (!QTest::qWaitFor([this] { return !m_screen->isLoading() && !m_screen->connection().servers().isEmpty(); },
                         15000))
        return nullptr;
    m_screen->tapConnectButton();
    if (!QTest::qWaitFor([this] { return m_screen->isConnected() && !m_screen->isConnecting(); }, 30000)) {
        qWarning().noquote() << m_screen->connection().clock().text() << m_statuses << m_bars;
        return nullptr;
    }
    return m_screen;
}

bool HelperRecoveryTest::cameBackSince(qsizetype mark) const
{
    const QStringList since = m_statuses.mid(mark);
    return since.contains(connectingText) && since.last() == connectedText && m_screen->isConnected()
           && !m_screen->isConnecting();
}

bool HelperRecoveryTest::comesBack(qsizetype mark, const QElapsedTimer &since, int limitMs, const char *what)
{
    if (!QTest::qWaitFor([&] { return cameBackSince(mark); }, limitMs)) {
        qWarning().noquote() << what << "- not back; the screen showed:" << m_statuses.mid(mark);
        return false;
    }
    printTime(what, since.elapsed());
    return true;
}

bool HelperRecoveryTest::siteAnswers()
{
    QNetworkRequest request(QUrl(QStringLiteral("http://%1:%2/").arg(TestNetwork::siteAddress().toString()).arg(m_site->port())));
    request.setTransferTimeout(5000);
    const Reply reply = fetch(request);
    return reply.error == QNetworkReply::NoError && reply.body == sitePage;
}

void HelperRecoveryTest::printTime(const char *what, qint64 ms)
{
    qInfo("%s: %lld ms", what, ms);
}

void HelperRecoveryTest::wakeBringsTheTunnelBack()
{
    QVERIFY(openConnected(Server::AllTraffic));
    QVERIFY(siteAnswers());
    QTRY_VERIFY(m_services->session.value(SessionKey::duration).value_or(0) >= 1);
    const qint64 timeBefore = *m_services->session.value(SessionKey::duration);
    const qsizetype mark = m_statuses.size();
    m_bars.clear();

    QProcess logind;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address());
    logind.setProcessEnvironment(environment);
    logind.start(QStringLiteral(LOGIND_STANDIN_PROGRAM), {QStringLiteral("--asleep"), QStringLiteral("300")});
    QVERIFY(logind.waitForFinished(10000));
    QCOMPARE(logind.readAllStandardOutput(), QByteArray("asleep\nawake\n"));
    QElapsedTimer sinceWake;
    sinceWake.start();

    // Back within 10 seconds of the wake, "Connecting..." meanwhile.
    QVERIFY(comesBack(mark, sinceWake, 10000, "wake: the tunnel was back after"));
    QCOMPARE(m_statuses.mid(mark), (QStringList{connectingText, connectedText}));
    QCOMPARE(m_bars, QStringList{connectedBar});
    QVERIFY(siteAnswers());
    // The connected time counts on from the first connection.
    QVERIFY(m_screen->connection().clock().isTiming());
    QVERIFY(m_services->session.value(SessionKey::duration).value_or(0) >= timeBefore);
}

// Anyone on the system bus can send a signal named PrepareForSleep; only
// logind's counts.
void HelperRecoveryTest::onlyLogindsWakeCounts()
{
    QVERIFY(openConnected(Server::AllTraffic));
    const qsizetype mark = m_statuses.size();
    const qsizetype logMark = m_helper.log().size();
    QDBusConnection impostor = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("impostor"));
    QVERIFY(impostor.isConnected());
    QDBusMessage wake = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
    wake << false;
    QVERIFY(impostor.send(wake));
    QTest::qWait(2000);
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    QCOMPARE(m_statuses.mid(mark), QStringList());
    QVERIFY(!m_helper.log().sliced(logMark).contains(QStringLiteral("restarts:")));
}

void HelperRecoveryTest::cutPathRecovers_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<int>("limitMs"); // until the screen shows "Connecting..."
    QTest::addColumn<QStringList>("barsWhileCut");
    // No traffic for 10 seconds: the message, and the helper restarts the tunnel.
    QTest::newRow("no traffic through the tunnel")
        << Server::AllTraffic << 15000 << QStringList{QString::fromLatin1(TunnelController::noTrafficMessage)};
    // OpenVPN's own restart after its peer went silent (ping-restart),
    // before the helper's check would notice.
    QTest::newRow("a lost peer") << Server::QuickToGiveUp << 8000 << QStringList();
}

void HelperRecoveryTest::cutPathRecovers()
{
    QFETCH(Server, server);
    QFETCH(int, limitMs);
    QFETCH(QStringList, barsWhileCut);
    QVERIFY(openConnected(server));
    QVERIFY(siteAnswers());
    const qsizetype mark = m_statuses.size();
    m_bars.clear();

    QString error;
    QVERIFY2(m_network.blockPath(true, &error), qPrintable(error));
    QElapsedTimer sinceCut;
    sinceCut.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->statusText(), connectingText, limitMs);
    printTime("cut path: \"Connecting...\" came after", sinceCut.elapsed());
    QCOMPARE(m_bars, barsWhileCut);
    QVERIFY(m_screen->connection().clock().isTiming());

    QVERIFY2(m_network.blockPath(false, &error), qPrintable(error));
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    QVERIFY(comesBack(mark, sinceOpen, 60000, "cut path: the tunnel was back after the path opened, after"));
    QCOMPARE(m_bars, barsWhileCut + QStringList{connectedBar});
    QVERIFY(siteAnswers());
}

void HelperRecoveryTest::idleTunnelIsLeftAlone_data()
{
    QTest::addColumn<bool>("gatewayAnswersPings");
    QTest::newRow("the gateway answers pings") << true;
    // Nothing tells an idle tunnel from a dead one there: no alarm, ever.
    QTest::newRow("the gateway never answers pings") << false;
}

void HelperRecoveryTest::idleTunnelIsLeftAlone()
{
    QFETCH(bool, gatewayAnswersPings);
    QString error;
    const QByteArray quietGateway = QStringLiteral("add table inet %1\n"
                                                   "add chain inet %1 input { type filter hook input priority 0; }\n"
                                                   "add rule inet %1 input iifname \"tun*\" icmp type echo-request drop\n")
                                        .arg(quietGatewayTable)
                                        .toUtf8();
    if (!gatewayAnswersPings)
        QVERIFY2(m_network.run(TestNetwork::Side::Server, QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")},
                               &error, quietGateway),
                 qPrintable(error));
    QVERIFY(openConnected(Server::AllTraffic));
    const qsizetype mark = m_statuses.size();
    // Long enough also when a stray packet of the server side's own (its
    // IPv6 router solicitation) came through the tunnel on the way.
    QTest::qWait(TunnelHealth::silenceLimitMs + 3000);
    QCOMPARE(m_statuses.mid(mark), QStringList());
    QCOMPARE(m_bars, QStringList{connectedBar});
    QVERIFY(siteAnswers());
}

void HelperRecoveryTest::defaultRouteOnAnotherLinkReconnects()
{
    QVERIFY(openConnected(Server::AllTraffic));
    QVERIFY(routeTo(TestNetwork::serverAddress()).contains(TestNetwork::linkName(TestNetwork::Link::Outside)));
    const qsizetype mark = m_statuses.size();

    // The desktop's Wi-Fi goes and its Ethernet takes over.
    QString error;
    QVERIFY2(m_network.useLink(TestNetwork::Link::Second, &error), qPrintable(error));
    QVERIFY(runIp(QStringLiteral("link set %1 down").arg(TestNetwork::linkName(TestNetwork::Link::Outside))));
    QElapsedTimer sinceMove;
    sinceMove.start();
    QVERIFY(comesBack(mark, sinceMove, 20000, "route change: the tunnel was back after"));
    QCOMPARE(m_statuses.mid(mark), (QStringList{connectingText, connectedText}));
    QVERIFY(siteAnswers());
    QVERIFY(routeTo(TestNetwork::serverAddress()).contains(TestNetwork::linkName(TestNetwork::Link::Second)));
}

void HelperRecoveryTest::ownRoutesAndRoutesPutBackChangeNothing_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<bool>("routePutBack");
    QTest::newRow("OpenVPN's def1 routes") << Server::AllTraffic << false;
    QTest::newRow("OpenVPN replacing the default route") << Server::ReplacesTheDefaultRoute << false;
    QTest::newRow("the default route taken off and put back") << Server::AllTraffic << true;
}

void HelperRecoveryTest::ownRoutesAndRoutesPutBackChangeNothing()
{
    QFETCH(Server, server);
    QFETCH(bool, routePutBack);
    QVERIFY(openConnected(server));
    const qsizetype mark = m_statuses.size();
    const qsizetype logMark = m_helper.log().size();
    if (routePutBack) {
        const QString outside = TestNetwork::linkName(TestNetwork::Link::Outside);
        QVERIFY(runIp(QStringLiteral("route del default dev %1").arg(outside)));
        QVERIFY(runIp(QStringLiteral("route add default via %1 dev %2")
                          .arg(TestNetwork::routerAddress(TestNetwork::Link::Outside).toString(), outside)));
    }
    // Longer than the routes take to settle.
    QTest::qWait(3000);
    QCOMPARE(m_statuses.mid(mark), QStringList());
    QVERIFY(!m_helper.log().sliced(logMark).contains(QStringLiteral("restarts:")));
    QVERIFY(siteAnswers());
}

QTEST_MAIN(HelperRecoveryTest)
#include "tst_helperrecovery.moc"
