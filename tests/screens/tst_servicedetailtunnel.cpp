// The connection screen end to end: the provider simulation's backend and
// OpenVPN servers, the real openvpn program, in namespaces of the test's own.
#include "loopbackprovider.h"
#include "screens/screenfactory.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives a real connection screen through a connect, a server switch, a lost tunnel and a tunnel
// restart, comparing its status text, clock, message bar and session values after each step. The
// provider is started and signed in once, and that account is reused. Each test then gets fresh
// services in init(), opens the screen with openLoaded() and brings the tunnel up with connect().
// cleanup() ends OpenVPN before the services go, so no tunnel carries over into the next test.
class ServiceDetailTunnelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectAndDisconnect();
    void smartLocationSwitchWhileConnected();
    void tunnelDyingUnderTheScreen();
    void restartShowsConnecting();

private:
    ServiceDetailScreen *openLoaded();
    // Hides QObject::connect inside this class, so signal connections here must be written with
    // the QObject:: prefix.
    void connect(ServiceDetailScreen *screen);

    LoopbackProvider m_provider;
    LoopbackProvider::SignedIn m_account;
    std::unique_ptr<TestServices> m_services;
    // Texts of the bar in the order shown, one entry per change, so the same message shown twice
    // counts twice.
    QStringList m_bars;
};

void ServiceDetailTunnelTest::initTestCase()
{
    QString error;
    const std::optional<LoopbackProvider::SignedIn> signedIn =
        m_provider.startSignedIn(QStringLiteral("one@demo.test"), QStringLiteral("demo-one"), &error);
    QVERIFY2(signedIn, qPrintable(error));
    m_account = *signedIn;
}

void ServiceDetailTunnelTest::init()
{
    m_services = m_provider.signedInServices(m_account, QStringLiteral("57"));
    m_bars.clear();
    // A change that leaves the bar hidden is not recorded.
    QObject::connect(&m_services->messageBar, &MessageBar::changed, this, [this] {
        if (m_services->messageBar.isShown())
            m_bars.append(m_services->messageBar.text());
    });
}

void ServiceDetailTunnelTest::cleanup()
{
    // The exit code is ignored: pkill reports failure when nothing matches, which is normal after
    // a test that already disconnected.
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
    QTRY_VERIFY(!anyOpenVpnRuns());
    m_services.reset();
}

ServiceDetailScreen *ServiceDetailTunnelTest::openLoaded()
{
    // The id is the same service that init() signed in with, there as text, here as a 64-bit
    // number.
    m_services->navigation.push(
        createScreen(m_services->context, Screen::Kind::ServiceDetail, QVariant::fromValue<qint64>(57)));
    auto *screen = qobject_cast<ServiceDetailScreen *>(m_services->navigation.top());
    if (!QTest::qWaitFor([screen] { return !screen->connection().servers().isEmpty() && !screen->isLoading(); }, 15000))
        return nullptr;
    return screen;
}

void ServiceDetailTunnelTest::connect(ServiceDetailScreen *screen)
{
    screen->tapConnectButton();
    // Checked without waiting: the tap itself must set the connecting state, before any event is
    // processed.
    QVERIFY(screen->isConnecting());
    QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    QTRY_VERIFY_WITH_TIMEOUT(screen->isConnected(), 15000);
    QVERIFY(!screen->isConnecting());
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Disconnect"));
    QVERIFY(screen->connection().clock().isTiming());
}

void ServiceDetailTunnelTest::connectAndDisconnect()
{
    ServiceDetailScreen *screen = openLoaded();
    QVERIFY(screen);
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));

    connect(screen);
    QCOMPARE(m_bars.last(), QStringLiteral("Connected to VPN."));
    const SessionStore &store = m_services->session;
    // Session values are polled because they may arrive after the screen's own state. Once this
    // one is there, both server ids must be too, as they are read without waiting.
    QTRY_COMPARE(store.value(SessionKey::isConnected), std::optional<qint64>(1));
    QVERIFY(store.value(SessionKey::serverId).has_value());
    QCOMPARE(store.value(SessionKey::previousServerId), store.value(SessionKey::serverId));
    QTRY_COMPARE(screen->elapsedText(), QStringLiteral("00:00:01"));
    QTRY_COMPARE(store.value(SessionKey::duration), std::optional<qint64>(1));

    screen->tapConnectButton();
    // Screen and clock must stop within the tap; the session entries and the process may take a
    // little longer.
    QVERIFY(!screen->isConnected());
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Connect"));
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));
    QVERIFY(!screen->connection().clock().isTiming());
    QTRY_VERIFY(!store.contains(SessionKey::duration));
    QTRY_VERIFY(!store.contains(SessionKey::isConnected));
    QTRY_VERIFY(!anyOpenVpnRuns());
}

void ServiceDetailTunnelTest::smartLocationSwitchWhileConnected()
{
    ServiceDetailScreen *screen = openLoaded();
    QVERIFY(screen);
    connect(screen);
    QTRY_VERIFY(!screen->connection().smartLocations().isEmpty());
    QTRY_VERIFY(screen->connection().smartLocations().first().value("time").toInt() < 9999);
    // Copied before the tap, so the id and address expected below stay fixed even if the list
    // changes later.
    const QJsonObject smart = screen->connection().smartLocations().first();

    screen->tapSmartLocation();
    // Stopped at once; "Connecting..." while the switch waits.
    QVERIFY(!screen->isConnected());
    QVERIFY(!screen->connection().clock().isTiming());
    QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    QTRY_VERIFY(!anyOpenVpnRuns());
    QTRY_COMPARE(m_services->session.value(SessionKey::serverId), std::optional<qint64>(smart.value("id").toInteger()));
    // Stops 1500 ms short of the full delay, since the polls above have already used some of it;
    // the new start must still be pending here.
    QTest::qWait(ServiceConnection::switchDelayMs - 1500);
    QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    QVERIFY(!anyOpenVpnRuns());

    // Then a new start with the same credentials and the new server's configuration.
    QTRY_VERIFY_WITH_TIMEOUT(screen->isConnected(), 15000);
    QVERIFY(!screen->isSwitching());
    QFile ovpn(m_services->tempFilePath(QStringLiteral("57.ovpn")));
    QVERIFY(ovpn.open(QIODevice::ReadOnly));
    QVERIFY(ovpn.readAll().contains("remote " + smart.value("ip").toString().toUtf8() + ' '));
    QVERIFY(!m_services->session.contains(SessionKey::clickFromServer));
    QVERIFY(!m_services->session.contains(SessionKey::isClickFromLocation));
    QTRY_COMPARE(m_services->session.value(SessionKey::previousServerId),
                 std::optional<qint64>(smart.value("id").toInteger()));
}

void ServiceDetailTunnelTest::tunnelDyingUnderTheScreen()
{
    ServiceDetailScreen *screen = openLoaded();
    QVERIFY(screen);
    connect(screen);
    // Makes sure the entry was written before the kill, so its absence at the end means it was
    // removed.
    QTRY_COMPARE(m_services->session.value(SessionKey::isConnected), std::optional<qint64>(1));

    // OpenVPN ends without the user's stop.
    QCOMPARE(QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")}), 0);
    // Only this check waits; clock, time and message are read right after it, so they must change
    // together with the connected state.
    QTRY_VERIFY(!screen->isConnected());
    QVERIFY(!screen->isConnecting());
    QVERIFY(!screen->connection().clock().isTiming());
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));
    QCOMPARE(m_bars.last(), QStringLiteral("The VPN connection was lost. Tap to connect again."));
    QTRY_VERIFY(!m_services->session.contains(SessionKey::isConnected));

    // One tap connects again.
    connect(screen);
}

// OpenVPN restarting the tunnel (here on a SIGUSR1, as after a lost peer):
// "Connecting..." until it is back, the time running on from the first
// connection, "Connected to VPN." again. The client runs OpenVPN itself here
// and reads the same lines as through the helper.
void ServiceDetailTunnelTest::restartShowsConnecting()
{
    ServiceDetailScreen *screen = openLoaded();
    QVERIFY(screen);
    connect(screen);
    QStringList statuses;
    // Declared after the list it guards and so destroyed first: the lambda holds a reference to
    // that list, while the screen lives on until cleanup().
    const QObject watching; // the recording ends with this test
    QObject::connect(screen, &ServiceDetailScreen::stateChanged, &watching,
                     [&] { statuses.append(screen->statusText()); });
    // Starting from at least 1 gives the last comparison weight; with 0, a clock that had started
    // over would pass too.
    QTRY_VERIFY(m_services->session.value(SessionKey::duration).value_or(0) >= 1);
    const qint64 timeBefore = *m_services->session.value(SessionKey::duration);

    QCOMPARE(QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-USR1"), QStringLiteral("-x"), QStringLiteral("openvpn")}), 0);
    QTRY_COMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    QVERIFY(screen->isConnected()); // the ripple and the time of a tunnel that is up
    QVERIFY(screen->connection().clock().isTiming());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isConnecting(), 15000);
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Disconnect"));
    // Exactly two entries: a stateChanged sent on each clock tick would add repeats and fail here.
    QCOMPARE(statuses, (QStringList{QStringLiteral("Connecting..."), QStringLiteral("Tap to Disconnect")}));
    // The two messages must be adjacent, so a restart may not show the lost-connection message in
    // between.
    QCOMPARE(m_bars.mid(m_bars.size() - 2), (QStringList{QStringLiteral("Connected to VPN."), QStringLiteral("Connected to VPN.")}));
    QVERIFY(m_services->session.value(SessionKey::duration).value_or(0) >= timeBefore);
}

QTEST_MAIN(ServiceDetailTunnelTest)
#include "tst_servicedetailtunnel.moc"
