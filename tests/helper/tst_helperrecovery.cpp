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
#include "connectionscreendriver.h"
#include "helperprocess.h"
#include "privatesystembus.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "testcallers.h"
#include "testsupport.h"
#include "tunnel/tunnelcontroller.h"
#include "tunnelhealth.h"
#include "vpnserverside.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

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
    // The screen showed "Connecting..." since `mark` (an index of the
    // statuses) and is connected again.
    bool cameBackSince(qsizetype mark) const;
    // Waits until the screen is back after `mark`, at most `limitMs` from
    // `since`, and prints how long it took after `what`; false (with what
    // the screen showed) when it is not back in time.
    bool comesBack(qsizetype mark, const QElapsedTimer &since, int limitMs, const char *what);
    bool siteAnswers() { return m_serverSide.siteAnswers(); }
    void printTime(const char *what, qint64 ms);

    VpnServerSide m_serverSide;
    TestNetwork &m_network = m_serverSide.network();
    PrivateSystemBus m_bus;
    HelperProcess m_helper;
    std::unique_ptr<ConnectionScreenDriver> m_user;
    ServiceDetailScreen *m_screen = nullptr;
};

void HelperRecoveryTest::initTestCase()
{
    QString error;
    const QList<QStringList> pushes = {
        {QStringLiteral("redirect-gateway def1"), QStringLiteral("ping 10"), QStringLiteral("ping-restart 60")},
        {QStringLiteral("redirect-gateway def1"), QStringLiteral("ping 1"), QStringLiteral("ping-restart 3")},
        {QStringLiteral("redirect-gateway"), QStringLiteral("ping 10"), QStringLiteral("ping-restart 60")},
    };
    QVERIFY2(m_serverSide.start(pushes, &error), qPrintable(error));
    // Nothing but a tunnel reaches the site.
    QVERIFY(!siteAnswers());

    QVERIFY2(m_bus.start({QStringLiteral("org.freedesktop.login1")}, &error), qPrintable(error));
    QVERIFY2(m_helper.start(TestCallers::trustedGroup, m_bus.address(), {}, &error), qPrintable(error));
}

void HelperRecoveryTest::init()
{
    m_user = std::make_unique<ConnectionScreenDriver>(m_helper.socketPath());
}

void HelperRecoveryTest::cleanup()
{
    m_user.reset();
    m_screen = nullptr;
    // No tunnel of this test outlives it, and the way out is as before.
    QVERIFY(m_helper.stopRuns(TestCallers::root));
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
    m_screen = m_user->openConnected(m_serverSide.clientProfile(int(server)));
    return m_screen;
}

bool HelperRecoveryTest::cameBackSince(qsizetype mark) const
{
    const QStringList since = m_user->statuses.mid(mark);
    return since.contains(connectingText) && since.last() == connectedText && m_screen->isConnected()
           && !m_screen->isConnecting();
}

bool HelperRecoveryTest::comesBack(qsizetype mark, const QElapsedTimer &since, int limitMs, const char *what)
{
    if (!QTest::qWaitFor([&] { return cameBackSince(mark); }, limitMs)) {
        qWarning().noquote() << what << "- not back; the screen showed:" << m_user->statuses.mid(mark);
        return false;
    }
    printTime(what, since.elapsed());
    return true;
}

void HelperRecoveryTest::printTime(const char *what, qint64 ms)
{
    qInfo("%s: %lld ms", what, ms);
}

void HelperRecoveryTest::wakeBringsTheTunnelBack()
{
    QVERIFY(openConnected(Server::AllTraffic));
    QVERIFY(siteAnswers());
    QTRY_VERIFY(m_user->services().session.value(SessionKey::duration).value_or(0) >= 1);
    const qint64 timeBefore = *m_user->services().session.value(SessionKey::duration);
    const qsizetype mark = m_user->statuses.size();
    m_user->bars.clear();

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
    QCOMPARE(m_user->statuses.mid(mark), (QStringList{connectingText, connectedText}));
    QCOMPARE(m_user->bars, QStringList{connectedBar});
    QVERIFY(siteAnswers());
    // The connected time counts on from the first connection.
    QVERIFY(m_screen->connection().clock().isTiming());
    QVERIFY(m_user->services().session.value(SessionKey::duration).value_or(0) >= timeBefore);
}

// Anyone on the system bus can send a signal named PrepareForSleep; only
// logind's counts.
void HelperRecoveryTest::onlyLogindsWakeCounts()
{
    QVERIFY(openConnected(Server::AllTraffic));
    const qsizetype mark = m_user->statuses.size();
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
    QCOMPARE(m_user->statuses.mid(mark), QStringList());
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
    const qsizetype mark = m_user->statuses.size();
    m_user->bars.clear();

    QString error;
    QVERIFY2(m_network.blockPath(true, &error), qPrintable(error));
    QElapsedTimer sinceCut;
    sinceCut.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->statusText(), connectingText, limitMs);
    printTime("cut path: \"Connecting...\" came after", sinceCut.elapsed());
    QCOMPARE(m_user->bars, barsWhileCut);
    QVERIFY(m_screen->connection().clock().isTiming());

    QVERIFY2(m_network.blockPath(false, &error), qPrintable(error));
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    QVERIFY(comesBack(mark, sinceOpen, 60000, "cut path: the tunnel was back after the path opened, after"));
    QCOMPARE(m_user->bars, barsWhileCut + QStringList{connectedBar});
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
    const qsizetype mark = m_user->statuses.size();
    // Long enough also when a stray packet of the server side's own (its
    // IPv6 router solicitation) came through the tunnel on the way.
    QTest::qWait(TunnelHealth::silenceLimitMs + 3000);
    QCOMPARE(m_user->statuses.mid(mark), QStringList());
    QCOMPARE(m_user->bars, QStringList{connectedBar});
    QVERIFY(siteAnswers());
}

void HelperRecoveryTest::defaultRouteOnAnotherLinkReconnects()
{
    QVERIFY(openConnected(Server::AllTraffic));
    QVERIFY(routeTo(TestNetwork::serverAddress()).contains(TestNetwork::linkName(TestNetwork::Link::Outside)));
    const qsizetype mark = m_user->statuses.size();

    // The desktop's Wi-Fi goes and its Ethernet takes over.
    QString error;
    QVERIFY2(m_network.useLink(TestNetwork::Link::Second, &error), qPrintable(error));
    QVERIFY(runIp(QStringLiteral("link set %1 down").arg(TestNetwork::linkName(TestNetwork::Link::Outside))));
    QElapsedTimer sinceMove;
    sinceMove.start();
    QVERIFY(comesBack(mark, sinceMove, 20000, "route change: the tunnel was back after"));
    QCOMPARE(m_user->statuses.mid(mark), (QStringList{connectingText, connectedText}));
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
    const qsizetype mark = m_user->statuses.size();
    const qsizetype logMark = m_helper.log().size();
    if (routePutBack) {
        const QString outside = TestNetwork::linkName(TestNetwork::Link::Outside);
        QVERIFY(runIp(QStringLiteral("route del default dev %1").arg(outside)));
        QVERIFY(runIp(QStringLiteral("route add default via %1 dev %2")
                          .arg(TestNetwork::routerAddress(TestNetwork::Link::Outside).toString(), outside)));
    }
    // Longer than the routes take to settle.
    QTest::qWait(3000);
    QCOMPARE(m_user->statuses.mid(mark), QStringList());
    QVERIFY(!m_helper.log().sliced(logMark).contains(QStringLiteral("restarts:")));
    QVERIFY(siteAnswers());
}

QTEST_MAIN(HelperRecoveryTest)
#include "tst_helperrecovery.moc"
