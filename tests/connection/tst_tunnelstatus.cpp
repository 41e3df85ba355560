// The tunnel's state as the tray learns it, beside the screens: a tunnel that
// outlives its connection screen or was found at the start, and the kills of
// the logout and the servers screens. The provider simulation's backend, with
// stand-ins named openvpn (in namespaces of the test's own). The account has
// two services, so that its services screen stays open.
#include "connection/tunnelstatus.h"
#include "loopbackprovider.h"
#include "screens/screenfactory.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

using State = TunnelStatus::State;

// Runs until it is ended; a stop makes it linger for two seconds first, as an
// OpenVPN that tells its server goodbye does.
const QByteArray lingeringStandIn = "#!/bin/sh\ntrap 'sleep 2; exit 0' TERM\nwhile :; do sleep 0.1; done\n";

} // namespace

class TunnelStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aTunnelNoScreenSpeaksForIsWatched_data();
    void aTunnelNoScreenSpeaksForIsWatched();
    void aKillEndsTheTunnelAtOnce_data();
    void aKillEndsTheTunnelAtOnce();
    void aSwitchOverARunningTunnelIsConnectingUntilTheNewOneIsUp();

private:
    void startTunnel();
    QString standIn() const;
    ServiceDetailScreen *openConnectionScreen();

    LoopbackProvider m_provider;
    LoopbackProvider::SignedIn m_account;
    std::unique_ptr<TestServices> m_services;
    // A tunnel that the client did not start: OpenVPN found running.
    std::unique_ptr<QProcess> m_tunnel;
};

void TunnelStatusTest::initTestCase()
{
    QString error;
    const std::optional<LoopbackProvider::SignedIn> signedIn =
        m_provider.startSignedIn(QStringLiteral("two@demo.test"), QStringLiteral("demo-two"), &error);
    QVERIFY2(signedIn, qPrintable(error));
    m_account = *signedIn;
}

void TunnelStatusTest::init()
{
    m_services = m_provider.signedInServices(m_account, QStringLiteral("61"));
    QVERIFY(writeScript(standIn(), lingeringStandIn));
}

void TunnelStatusTest::cleanup()
{
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
    QTRY_VERIFY(!anyOpenVpnRuns());
    m_tunnel.reset();
    m_services.reset();
}

void TunnelStatusTest::startTunnel()
{
    m_tunnel = std::make_unique<QProcess>();
    m_tunnel->start(standIn(), QStringList());
    QVERIFY(m_tunnel->waitForStarted());
}

// Where the client finds its openvpn program.
QString TunnelStatusTest::standIn() const
{
    return QDir(m_services->installFolder()).filePath(QStringLiteral("openvpn"));
}

ServiceDetailScreen *TunnelStatusTest::openConnectionScreen()
{
    m_services->navigation.push(
        createScreen(m_services->context, Screen::Kind::ServiceDetail, QVariant::fromValue<qint64>(61)));
    auto *screen = qobject_cast<ServiceDetailScreen *>(m_services->navigation.top());
    if (!QTest::qWaitFor([screen] { return !screen->isLoading() && !screen->connection().servers().isEmpty(); }, 15000))
        return nullptr;
    return screen;
}

void TunnelStatusTest::aTunnelNoScreenSpeaksForIsWatched_data()
{
    QTest::addColumn<bool>("fromAConnectionScreen");
    QTest::newRow("found at the client's start") << false;
    QTest::newRow("outlived its connection screen") << true;
}

void TunnelStatusTest::aTunnelNoScreenSpeaksForIsWatched()
{
    QFETCH(bool, fromAConnectionScreen);
    TunnelStatus &status = m_services->client.tunnelStatus();
    QCOMPARE(status.state(), State::Disconnected);
    startTunnel();

    if (fromAConnectionScreen) {
        ServiceDetailScreen *screen = openConnectionScreen();
        QVERIFY(screen);
        QTRY_VERIFY(screen->isConnected());
        QTRY_COMPARE(status.state(), State::Connected);
        // Back to the services: the tunnel runs on, and the status says so.
        m_services->navigation.replace(createScreen(m_services->context, Screen::Kind::Vpn));
        QCOMPARE(status.state(), State::Connected);
        // The status looks for itself once the screen has gone (nothing to
        // see: the answer is the same); only a later look can see the end.
        QTest::qWait(1000);
    } else {
        status.start();
        QTRY_COMPARE(status.state(), State::Connected);
    }
    // OpenVPN ends by itself, with no screen to notice it.
    m_tunnel->kill();
    QVERIFY(m_tunnel->waitForFinished());
    QTRY_COMPARE_WITH_TIMEOUT(status.state(), State::Disconnected, TunnelStatus::recheckMs + 3000);
}

void TunnelStatusTest::aKillEndsTheTunnelAtOnce_data()
{
    // Where the kill comes from, as the screens start it.
    QTest::addColumn<QString>("from");
    QTest::newRow("logout over the connection screen") << "logout";
    QTest::newRow("the servers screen above the connection screen") << "servers";
    QTest::newRow("logout from the services, no connection screen") << "services";
}

void TunnelStatusTest::aKillEndsTheTunnelAtOnce()
{
    QFETCH(QString, from);
    TunnelStatus &status = m_services->client.tunnelStatus();
    startTunnel();
    if (from == QLatin1String("services")) {
        m_services->navigation.push(createScreen(m_services->context, Screen::Kind::Vpn));
        status.start();
    } else {
        ServiceDetailScreen *screen = openConnectionScreen();
        QVERIFY(screen);
        QTRY_VERIFY(screen->isConnected());
        if (from == QLatin1String("servers"))
            m_services->navigation.push(createScreen(m_services->context, Screen::Kind::Servers));
    }
    QTRY_COMPARE(status.state(), State::Connected);
    QList<State> states;
    // Gone before `states`: the screens end, and change the state, after this test.
    QObject listener;
    connect(&status, &TunnelStatus::stateChanged, &listener, [&] { states.append(status.state()); });

    QVERIFY(m_services->context.openVpn()->killOpenVpn());
    if (from == QLatin1String("logout"))
        m_services->navigation.replaceAll(createScreen(m_services->context, Screen::Kind::Login));
    QTRY_COMPARE(status.state(), State::Disconnected);

    // OpenVPN lingers on its way out, and is never taken for a tunnel again.
    QVERIFY(anyOpenVpnRuns());
    QTRY_VERIFY_WITH_TIMEOUT(!anyOpenVpnRuns(), 5000);
    QCOMPARE(states, QList<State>{State::Disconnected});
}

void TunnelStatusTest::aSwitchOverARunningTunnelIsConnectingUntilTheNewOneIsUp()
{
    // A server picked on the servers screen while a tunnel runs: the new
    // connection screen finds it, stops it and five seconds later starts the
    // new one, reconnecting all the while. Run with arguments, the stand-in
    // is the client's new tunnel, which comes up.
    QVERIFY(writeScript(standIn(), "#!/bin/sh\n[ $# -gt 0 ] && echo 'Initialization Sequence Completed'\n"
                                   "while :; do sleep 0.1; done\n"));
    startTunnel();
    m_services->seed([](SessionStore &store) { store.set(SessionKey::clickFromServer, 1); });
    TunnelStatus &status = m_services->client.tunnelStatus();
    QList<State> states;
    // Gone before `states`: the screens end, and change the state, after this test.
    QObject listener;
    connect(&status, &TunnelStatus::stateChanged, &listener, [&] { states.append(status.state()); });

    m_services->navigation.push(
        createScreen(m_services->context, Screen::Kind::ServiceDetail, QVariant::fromValue<qint64>(61)));
    auto *screen = qobject_cast<ServiceDetailScreen *>(m_services->navigation.top());
    QTRY_COMPARE(m_tunnel->state(), QProcess::NotRunning);
    QCOMPARE(states, QList<State>{State::Connecting});
    QTRY_VERIFY_WITH_TIMEOUT(screen->isConnected() && !screen->isSwitching(), ServiceConnection::switchDelayMs + 5000);
    QTRY_COMPARE(states, QList<State>({State::Connecting, State::Connected}));
}

QTEST_MAIN(TunnelStatusTest)
#include "tst_tunnelstatus.moc"
