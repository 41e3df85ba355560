// The connection screen's logic against a scripted backend on loopback, with
// a stand-in openvpn program where a tunnel must be running: the service load
// and its rules, the switch that a closed screen leaves pending, the restore
// of a running tunnel, the timer's display and the close request. Runs in
// namespaces of its own (the screen ends "every OpenVPN process").
#include "screens/screenfactory.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "scriptedhttpserver.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using Answer = ScriptedHttpServer::Answer;

namespace {

QJsonObject server(int id, const QString &status = QStringLiteral("Online"),
                   const QJsonValue &serverStatus = QStringLiteral("Enabled"))
{
    QJsonObject record{{"id", id},
                       {"server_name", QStringLiteral("Server %1").arg(id)},
                       {"server_ip", QStringLiteral("127.0.0.%1").arg(id)},
                       {"flag", QStringLiteral("//127.0.0.1:9/flags/%1.svg").arg(id)},
                       {"status", status},
                       {"ovpn", QStringLiteral("client\ndev null\nremote 127.0.0.%1 1194\n").arg(id)}};
    if (!serverStatus.isUndefined())
        record.insert("server_status", serverStatus);
    return record;
}

Answer detail(const QJsonArray &servers, int onlineUsers = 0, int maxConnections = 3)
{
    const QJsonObject service{{"id", 57},
                              {"username", "one-57"},
                              {"password", "vpn-pass-57"},
                              {"onlineusers", onlineUsers},
                              {"max_connections", maxConnections},
                              {"server", servers}};
    return ScriptedHttpServer::json(QJsonDocument(QJsonObject{{"success", true}, {"service", service}}).toJson());
}

Answer refusal(const QString &message)
{
    return ScriptedHttpServer::json(
        QJsonDocument(QJsonObject{{"success", false}, {"message", message}}).toJson(QJsonDocument::Compact), 401);
}

QJsonArray threeServers()
{
    return QJsonArray{server(11), server(12), server(13)};
}

// Keeps running under the name openvpn until it is ended.
const QByteArray runningStandIn = "#!/bin/sh\nwhile :; do sleep 0.1; done\n";

} // namespace

class ServiceDetailScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void elapsedDisplay_data();
    void elapsedDisplay();
    void loadChoosesServer_data();
    void loadChoosesServer();
    void connectionLimit_data();
    void connectionLimit();
    void refusedAnswers_data();
    void refusedAnswers();
    void failedLoadIsTriedOnceMore();
    void refusedConfigurationFailsTheLoad();
    void signOutClosesWhatIsAbove();
    void pendingSwitchAtStart_data();
    void pendingSwitchAtStart();
    void failedReconnectAfterRestoreShowsDisconnected();
    void noUsableServerShowsNoLocation();
    void noServiceToLoadLeadsBack();
    void runningTunnelIsRestored();
    void closeRequestsMoveTheTimeOn();
    void tapWhileConnecting();
    void switchOfAClosedScreenStaysPending();

private:
    ServiceDetailScreen *open(const QVariant &argument = QVariant::fromValue<qint64>(57));
    void seedSignedIn(const std::function<void(SessionStore &)> &more = {});
    void useStandIn(const QByteArray &script);

    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<ScriptedHttpServer> m_backend;
    std::unique_ptr<TestServices> m_services;
    QTemporaryDir m_install;
    QStringList m_bars;
};

void ServiceDetailScreenTest::init()
{
    m_profile = std::make_unique<TestProfile>();
    m_backend = std::make_unique<ScriptedHttpServer>();
    m_services = std::make_unique<TestServices>(nullptr, "BASEURL=https://127.0.0.1:9\nBASEURL_API="
                                                             + m_backend->baseUrl() + "/api\n");
    m_bars.clear();
    connect(&m_services->messageBar, &MessageBar::changed, this, [this] {
        if (m_services->messageBar.isShown())
            m_bars.append(m_services->messageBar.text());
    });
    qputenv("TAVRINVPN_INSTALL_DIR", QFile::encodeName(m_install.path()));
}

void ServiceDetailScreenTest::cleanup()
{
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
    m_services.reset();
    m_backend.reset();
    m_profile.reset();
    QFile::remove(m_install.filePath(QStringLiteral("openvpn")));
    qunsetenv("TAVRINVPN_INSTALL_DIR");
}

ServiceDetailScreen *ServiceDetailScreenTest::open(const QVariant &argument)
{
    m_services->navigation.push(createScreen(m_services->context, Screen::Kind::ServiceDetail, argument));
    return qobject_cast<ServiceDetailScreen *>(m_services->navigation.top());
}

void ServiceDetailScreenTest::seedSignedIn(const std::function<void(SessionStore &)> &more)
{
    m_services->seed([&](SessionStore &store) {
        store.setText(QStringLiteral("accesstoken"), QStringLiteral("t0k3n"));
        store.setText(QStringLiteral("userid"), QStringLiteral("7"));
        store.setText(QStringLiteral("serviceid"), QStringLiteral("57"));
        if (more)
            more(store);
    });
}

void ServiceDetailScreenTest::useStandIn(const QByteArray &script)
{
    QFile program(m_install.filePath(QStringLiteral("openvpn")));
    QVERIFY(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
    program.write(script);
    program.close();
    QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void ServiceDetailScreenTest::elapsedDisplay_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("stopped") << qint64(-1) << "00:00:00";
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("59 s") << qint64(59) << "00:00:59";
    QTest::newRow("one tick later") << qint64(60) << "00:01:00";
    QTest::newRow("restored 125") << qint64(125) << "00:02:05";
    QTest::newRow("1:01:01") << qint64(3661) << "01:01:01";
    QTest::newRow("a day does not wrap") << qint64(24 * 3600 + 59) << "24:00:59";
    QTest::newRow("100 hours") << qint64(100 * 3600) << "100:00:00";
}

void ServiceDetailScreenTest::elapsedDisplay()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, shown);
    QCOMPARE(ServiceDetailScreen::formatElapsed(seconds), shown);
}

void ServiceDetailScreenTest::loadChoosesServer_data()
{
    QTest::addColumn<QJsonArray>("servers");
    QTest::addColumn<QVariant>("storedServerId"); // invalid: none stored
    QTest::addColumn<QVariant>("previousServerId");
    QTest::addColumn<QList<int>>("shownIds");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("recent");
    QTest::addColumn<qint64>("serverIdAfter");

    const QJsonArray mixed{server(10, "Offline"), server(11, "Online", "Disabled"), server(12),
                           server(13, "Online", QJsonValue::Undefined), server(14, "Maintenance"), server(15)};
    QTest::newRow("unusable servers left out; none stored: the first is chosen and stored")
        << mixed << QVariant() << QVariant() << QList<int>{12, 13, 15} << 0 << 0 << qint64(12);
    QTest::newRow("-1 counts as none") << threeServers() << QVariant(qint64(-1)) << QVariant() << QList<int>{11, 12, 13}
                                       << 0 << 0 << qint64(11);
    QTest::newRow("stored server chosen, previous one placed")
        << threeServers() << QVariant(qint64(13)) << QVariant(qint64(12)) << QList<int>{11, 12, 13} << 2 << 1
        << qint64(13);
    QTest::newRow("stored server not usable: the first, serverid kept")
        << mixed << QVariant(qint64(11)) << QVariant(qint64(10)) << QList<int>{12, 13, 15} << 0 << 0 << qint64(11);
    QTest::newRow("previous server first in the list: recent index 0")
        << threeServers() << QVariant(qint64(12)) << QVariant(qint64(11)) << QList<int>{11, 12, 13} << 1 << 0
        << qint64(12);
}

void ServiceDetailScreenTest::loadChoosesServer()
{
    QFETCH(QJsonArray, servers);
    QFETCH(QVariant, storedServerId);
    QFETCH(QVariant, previousServerId);
    QFETCH(QList<int>, shownIds);
    QFETCH(int, current);
    QFETCH(int, recent);
    QFETCH(qint64, serverIdAfter);
    m_backend->answerWith(detail(servers));
    seedSignedIn([&](SessionStore &store) {
        if (storedServerId.isValid())
            store.setInteger(QStringLiteral("serverid"), storedServerId.toLongLong());
        if (previousServerId.isValid())
            store.setInteger(QStringLiteral("previousserverid"), previousServerId.toLongLong());
    });

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->servers().isEmpty());
    QVERIFY(!screen->isLoading());
    QList<int> ids;
    for (const QJsonValue &entry : screen->servers())
        ids.append(entry.toObject().value("id").toInt());
    QCOMPARE(ids, shownIds);
    QCOMPARE(screen->currentServerIndex(), current);
    QCOMPARE(screen->recentServerIndex(), recent);
    QCOMPARE(m_services->session.integer(QStringLiteral("serverid")), std::optional<qint64>(serverIdAfter));
    QCOMPARE(screen->currentTile().value("title").toString(), QStringLiteral("Server %1").arg(shownIds.at(current)));
    QCOMPARE(screen->currentTile().value("flag").toString(),
             QStringLiteral("https://127.0.0.1:9/flags/%1.svg").arg(shownIds.at(current)));

    // The request: the service and user of the session, with the bearer token.
    const ScriptedHttpServer::Request request = m_backend->requests().first();
    QCOMPARE(request.target, QByteArray("/api/addon-modules/quelbinvpn?action=getservice&serviceid=57&userid=7"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer t0k3n"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));

    // The chosen server's configuration is the service's ovpn file.
    QFile ovpn(m_profile->filePath(QStringLiteral("tavrinvpn/57.ovpn")));
    QVERIFY(ovpn.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(ovpn.readAll()),
             QStringLiteral("client\ndev null\nremote 127.0.0.%1 1194\n").arg(shownIds.at(current)));

    // The sweep pings every usable server; its fastest one becomes the Smart Location.
    const auto sweptIds = [screen] {
        QList<int> swept;
        for (const QJsonValue &record : screen->smartLocations()) {
            if (!swept.contains(record.toObject().value("id").toInt()))
                swept.append(record.toObject().value("id").toInt());
        }
        std::sort(swept.begin(), swept.end());
        return swept;
    };
    QTRY_COMPARE(sweptIds(), shownIds);
    const QJsonObject fastest = screen->smartLocations().first().toObject();
    QVERIFY(fastest.value("time").toInt() < 9999);
    QCOMPARE(screen->smartTile().value("title").toString(), fastest.value("server_name").toString());
    QCOMPARE(screen->smartTile().value("subtitle").toString(), fastest.value("ip").toString());
}

void ServiceDetailScreenTest::connectionLimit_data()
{
    QTest::addColumn<int>("online");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("limited");
    QTest::newRow("one below") << 2 << 3 << false;
    QTest::newRow("equal counts") << 3 << 3 << true;
    QTest::newRow("above") << 4 << 3 << true;
}

void ServiceDetailScreenTest::connectionLimit()
{
    QFETCH(int, online);
    QFETCH(int, maximum);
    QFETCH(bool, limited);
    m_backend->answerWith(detail(threeServers(), online, maximum));
    seedSignedIn([](SessionStore &store) {
        store.setInteger(QStringLiteral("isconnected"), 1);
        store.setInteger(QStringLiteral("clickfromsever"), 1);
    });

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->servers().isEmpty());
    QTRY_COMPARE(m_bars.contains(QString::fromLatin1(ServiceDetailScreen::connectionLimitMessage)), limited);
    if (limited) {
        QVERIFY(!screen->isConnecting() && !screen->isSwitching() && !screen->isConnected() && !screen->isLoading());
        QVERIFY(!m_services->session.contains(QStringLiteral("isconnected")));
        // The switch stays pending for a later load.
        QVERIFY(m_services->session.contains(QStringLiteral("clickfromsever")));
    } else {
        // No limit: the pending switch goes on (the tunnel is stopped first).
        QVERIFY(screen->isSwitching());
        QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    }
}

void ServiceDetailScreenTest::refusedAnswers_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("barShown");
    QTest::addColumn<bool>("signedOut");
    QTest::newRow("Unauthenticated.") << "Unauthenticated." << true << true;
    QTest::newRow("a message") << "Service not found." << true << false;
    QTest::newRow("Undefined anywhere") << "Undefined index: serviceid" << false << false;
    QTest::newRow("Undefined at the end") << "Error: Undefined" << false << false;
}

void ServiceDetailScreenTest::refusedAnswers()
{
    QFETCH(QString, message);
    QFETCH(bool, barShown);
    QFETCH(bool, signedOut);
    // The sign-in screen's own request finds nothing to complain about.
    m_backend->answerWith([&](const ScriptedHttpServer::Request &request) {
        return request.target.contains("getservice") ? refusal(message) : ScriptedHttpServer::json(R"({"success":true})");
    });
    seedSignedIn([](SessionStore &store) {
        store.setInteger(QStringLiteral("serverid"), 12);
        store.setInteger(QStringLiteral("isconnected"), 1);
    });

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->isLoading());
    QTest::qWait(200); // an answer without success is not tried again
    const auto serviceRequests = std::count_if(m_backend->requests().begin(), m_backend->requests().end(),
                                               [](const auto &request) { return request.target.contains("getservice"); });
    QCOMPARE(serviceRequests, 1);
    QCOMPARE(m_bars, barShown ? QStringList{message} : QStringList{});
    const SessionStore &store = m_services->session;
    for (const char *key : {"accesstoken", "serverid", "serviceid", "isconnected"})
        QCOMPARE(store.contains(QString::fromLatin1(key)), !signedOut);
    QCOMPARE(m_services->navigation.depth(), 1);
    QCOMPARE(m_services->navigation.top()->kind(), signedOut ? Screen::Kind::Login : Screen::Kind::ServiceDetail);
}

void ServiceDetailScreenTest::failedLoadIsTriedOnceMore()
{
    int asked = 0;
    m_backend->answerWith([&](const ScriptedHttpServer::Request &) {
        ++asked;
        return asked == 1 ? ScriptedHttpServer::json("not json") : detail(threeServers());
    });
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_COMPARE(screen->servers().size(), 3);
    QCOMPARE(asked, 2);
    QVERIFY(m_bars.isEmpty());
    QCOMPARE(screen->problemText(), QString());

    // Both attempts fail: the user learns it and can try again from the screen.
    m_backend->answerWith(Answer{200, "application/json", {}, Answer::Kind::Close});
    screen->retryLoad();
    QTRY_COMPARE(m_bars, QStringList{QString::fromLatin1(ServiceDetailScreen::loadFailedMessage)});
    QCOMPARE(asked, 2);
    QCOMPARE(m_backend->requests().size(), 4);
    QVERIFY(screen->canRetry());
    QVERIFY(!screen->isLoading());
}

void ServiceDetailScreenTest::refusedConfigurationFailsTheLoad()
{
    QJsonObject dangerous = server(11);
    dangerous.insert("ovpn", "client\nremote 127.0.0.11 1194\nup /bin/sh\n");
    m_backend->answerWith(detail(QJsonArray{dangerous}));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(screen->canRetry());
    QCOMPARE(m_backend->requests().size(), 2);
    QCOMPARE(m_bars.size(), 1);
    QVERIFY2(m_bars.first().startsWith(QStringLiteral("This server's configuration was refused")),
             qPrintable(m_bars.first()));
    QCOMPARE(screen->problemText(), m_bars.first());
    QVERIFY(!QFile::exists(m_profile->filePath(QStringLiteral("tavrinvpn/57.ovpn"))));
}

void ServiceDetailScreenTest::signOutClosesWhatIsAbove()
{
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->servers().isEmpty());
    m_services->navigation.push(createScreen(m_services->context, Screen::Kind::Servers));

    // The session ends while another screen covers this one.
    m_backend->answerWith([](const ScriptedHttpServer::Request &request) {
        return request.target.contains("getservice") ? refusal(QStringLiteral("Unauthenticated."))
                                                     : ScriptedHttpServer::json(R"({"success":true})");
    });
    screen->retryLoad();
    QTRY_COMPARE(m_services->navigation.top()->kind(), Screen::Kind::Login);
    QCOMPARE(m_services->navigation.depth(), 1);
    QVERIFY(!m_services->session.contains(QStringLiteral("accesstoken")));
}

void ServiceDetailScreenTest::pendingSwitchAtStart_data()
{
    QTest::addColumn<bool>("openedWithId");
    QTest::addColumn<bool>("switches");
    QTest::newRow("opened with a service id") << true << true;
    QTest::newRow("opened with a service entry") << false << false;
}

void ServiceDetailScreenTest::pendingSwitchAtStart()
{
    QFETCH(bool, openedWithId);
    QFETCH(bool, switches);
    useStandIn(runningStandIn);
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn([](SessionStore &store) {
        store.setInteger(QStringLiteral("clickfromsever"), 1);
        store.setInteger(QStringLiteral("serverid"), 13);
    });

    ServiceDetailScreen *screen = open(openedWithId ? QVariant::fromValue<qint64>(57)
                                                    : QVariant::fromValue(QJsonObject{{"id", 57}}));
    QTRY_VERIFY(!screen->servers().isEmpty());
    QCOMPARE(screen->currentServerIndex(), 2);
    QCOMPARE(screen->isSwitching(), switches);
    const QString pleaseWait = QString::fromLatin1(ServiceDetailScreen::connectingPleaseWaitMessage);
    QCOMPARE(m_bars, switches ? QStringList{pleaseWait} : QStringList{});
    if (switches) {
        QCOMPARE(m_services->messageBar.text(), pleaseWait);
        QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
        // After the wait the tunnel starts and the switch is done.
        QTRY_VERIFY_WITH_TIMEOUT(anyOpenVpnRuns(), ServiceDetailScreen::switchDelayMs + 2000);
        QVERIFY(!screen->isSwitching());
        QTRY_VERIFY(!m_services->session.contains(QStringLiteral("clickfromsever")));
    } else {
        QCOMPARE(screen->statusText(), QStringLiteral("Tap to Connect"));
        QVERIFY(m_services->session.contains(QStringLiteral("clickfromsever")));
    }
}

void ServiceDetailScreenTest::failedReconnectAfterRestoreShowsDisconnected()
{
    // Started without arguments it runs (an OpenVPN found at the start); as
    // the screen's tunnel it fails at once.
    useStandIn("#!/bin/sh\n[ $# -gt 0 ] && { echo 'Options error'; exit 1; }\nwhile :; do sleep 0.1; done\n");
    QProcess running;
    running.start(m_install.filePath(QStringLiteral("openvpn")), {});
    QVERIFY(running.waitForStarted());
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn([](SessionStore &store) { store.setInteger(QStringLiteral("isclickfromlocation"), 1); });

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(screen->isConnected());
    QTRY_VERIFY(!screen->servers().isEmpty());
    QTRY_COMPARE(running.state(), QProcess::NotRunning); // the switch stopped it
    QTRY_COMPARE_WITH_TIMEOUT(m_bars.contains(QStringLiteral(
                                  "Failed to connect to VPN: OpenVPN stopped before the tunnel came up.")),
                              true, ServiceDetailScreen::switchDelayMs + 3000);
    QVERIFY(!screen->isConnected());
    QVERIFY(!screen->isConnecting());
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Connect"));
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));
}

void ServiceDetailScreenTest::noUsableServerShowsNoLocation()
{
    m_backend->answerWith(detail(QJsonArray{server(11, "Offline"), server(12, "Online", "Disabled")}));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_COMPARE(m_bars, QStringList{QString::fromLatin1(ServiceDetailScreen::loadFailedMessage)});
    QCOMPARE(m_backend->requests().size(), 2);
    for (const QVariantMap &tile : {screen->currentTile(), screen->recentTile(), screen->smartTile()}) {
        QCOMPARE(tile.value("image").toString(), QStringLiteral("qrc:/assets/nolocation.png"));
        QCOMPARE(tile.value("title").toString(), QStringLiteral("No location"));
        QCOMPARE(tile.value("subtitle").toString(), QStringLiteral("No location"));
    }
    // The button still starts a tunnel with the credentials of the answer.
    // The copy appears whole (renamed into place), so that the test never reads it half written.
    useStandIn("#!/bin/sh\ncat \"$4\" > \"$0.part\" && mv \"$0.part\" \"$0.credentials\"\n"
               "while :; do sleep 0.1; done\n");
    screen->tapConnectButton();
    QTRY_COMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    QFile credentials(m_install.filePath(QStringLiteral("openvpn.credentials")));
    QTRY_VERIFY(credentials.exists());
    QVERIFY(credentials.open(QIODevice::ReadOnly));
    QCOMPARE(credentials.readAll(), QByteArray("one-57\nvpn-pass-57"));
}

void ServiceDetailScreenTest::noServiceToLoadLeadsBack()
{
    seedSignedIn();
    ServiceDetailScreen *screen = open(QVariant::fromValue<qint64>(0));
    QTRY_VERIFY(!screen->problemText().isEmpty());
    QVERIFY(!screen->isLoading());
    QVERIFY(!screen->canRetry());
    QCOMPARE(m_backend->requests().size(), 0);
    screen->openServices();
    QCOMPARE(m_services->navigation.top()->kind(), Screen::Kind::Vpn);
}

void ServiceDetailScreenTest::runningTunnelIsRestored()
{
    // Some OpenVPN runs (here: one the client did not start).
    useStandIn(runningStandIn);
    QProcess running;
    running.start(m_install.filePath(QStringLiteral("openvpn")), {});
    QVERIFY(running.waitForStarted());
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn([](SessionStore &store) { store.setInteger(QStringLiteral("duration"), 125); });
    ConsoleCapture console;

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(screen->isConnected());
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:02:05"));
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Disconnect"));
    QVERIFY(console.contains(QStringLiteral("already connected: true")));
    QTRY_COMPARE(screen->elapsedText(), QStringLiteral("00:02:06"));
    QTRY_COMPARE(m_services->session.integer(QStringLiteral("duration")), std::optional<qint64>(126));

    // Disconnect: the time stops and `duration` goes.
    screen->tapConnectButton();
    QVERIFY(!screen->isConnected());
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));
    QVERIFY(!screen->isTimerRunning());
    QTRY_VERIFY(!m_services->session.contains(QStringLiteral("duration")));
    QTRY_COMPARE(running.state(), QProcess::NotRunning);

    // A close request from the stopped value stores 0; the display stays at zero.
    screen->onWindowClose();
    QTRY_COMPARE(m_services->session.integer(QStringLiteral("duration")), std::optional<qint64>(0));
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));
}

void ServiceDetailScreenTest::closeRequestsMoveTheTimeOn()
{
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->servers().isEmpty());

    // Disconnected, each close request still moves the time on by a second and stores it.
    screen->onWindowClose();
    QTRY_COMPARE(m_services->session.integer(QStringLiteral("duration")), std::optional<qint64>(1));
    screen->onWindowClose();
    QTRY_COMPARE(m_services->session.integer(QStringLiteral("duration")), std::optional<qint64>(2));
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:02"));
}

void ServiceDetailScreenTest::tapWhileConnecting()
{
    useStandIn(runningStandIn);
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->servers().isEmpty());

    screen->tapConnectButton();
    QVERIFY(screen->isConnecting());
    QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    screen->tapConnectButton();
    QCOMPARE(m_bars, QStringList{QString::fromLatin1(ServiceDetailScreen::alreadyConnectingMessage)});
}

void ServiceDetailScreenTest::switchOfAClosedScreenStaysPending()
{
    useStandIn(runningStandIn);
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn([](SessionStore &store) { store.setInteger(QStringLiteral("previousserverid"), 12); });
    ServiceDetailScreen *screen = open();
    QTRY_COMPARE(screen->recentServerIndex(), 1);
    QTRY_VERIFY(!screen->isLoading());

    screen->tapRecentLocation();
    QVERIFY(screen->isSwitching());
    QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    QTRY_COMPARE(m_services->session.integer(QStringLiteral("clickfromsever")), std::optional<qint64>(1));
    QCOMPARE(m_services->session.integer(QStringLiteral("isclickfromlocation")), std::optional<qint64>(1));
    QCOMPARE(m_services->session.integer(QStringLiteral("serverid")), std::optional<qint64>(12));
    QTRY_COMPARE(m_backend->requests().size(), 2);
    QTRY_VERIFY(!screen->isLoading());

    // The screen goes during the 5-second wait: no tunnel starts and the keys stay.
    m_services->navigation.replace(createScreen(m_services->context, Screen::Kind::Vpn));
    QTest::qWait(ServiceDetailScreen::switchDelayMs + 500);
    QVERIFY(!anyOpenVpnRuns());
    QCOMPARE(m_services->session.integer(QStringLiteral("clickfromsever")), std::optional<qint64>(1));
    QCOMPARE(m_services->session.integer(QStringLiteral("isclickfromlocation")), std::optional<qint64>(1));
}

QTEST_MAIN(ServiceDetailScreenTest)
#include "tst_servicedetailscreen.moc"
