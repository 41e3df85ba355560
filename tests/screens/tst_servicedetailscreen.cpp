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

// The id is the only varying input in the default record: it goes into the name, the address and
// the remote line of the configuration, so a test can rebuild every expected text from it. For
// example, server(12) is "Server 12" at 127.0.0.12. The id is also the last part of an IPv4
// address and has to stay below 256.
QJsonObject server(int id, const QString &status = QStringLiteral("Online"),
                   const QJsonValue &serverStatus = QStringLiteral("Enabled"))
{
    QJsonObject record{{"id", id},
                       {"server_name", QStringLiteral("Server %1").arg(id)},
                       {"server_ip", QStringLiteral("127.0.0.%1").arg(id)},
                       {"flag", QStringLiteral("//127.0.0.1:9/flags/%1.svg").arg(id)},
                       {"status", status},
                       {"ovpn", QStringLiteral("client\ndev null\nremote 127.0.0.%1 1194\n").arg(id)}};
    // Passing QJsonValue::Undefined gives a record with no "server_status" key at all, which is a
    // different case from "Disabled". Server 13 in loadChoosesServer_data() uses it, and such a
    // server still counts as usable.
    if (!serverStatus.isUndefined())
        record.insert("server_status", serverStatus);
    return record;
}

// The id 57 agrees with the service id that seedSignedIn() stores and open() passes, and it names
// the 57.ovpn file the tests look for. With the default counts, 0 of 3, the connection limit plays
// no part unless a test asks for it.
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

// Sent with HTTP status 401 whatever the message says, so in refusedAnswers() only the text can
// make the difference between a sign-out, a shown message and silence.
Answer refusal(const QString &message)
{
    return ScriptedHttpServer::json(
        QJsonDocument(QJsonObject{{"success", false}, {"message", message}}).toJson(QJsonDocument::Compact), 401);
}

// The order matters: server 11 is at index 0, 12 at index 1 and 13 at index 2, and the tests
// compare these indices directly.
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
    // Qt Test calls init() and cleanup() around each test function and around each of its data
    // rows, so a row never sees the session, the requests or the processes of the row before.
    void init();
    void cleanup();

    // Qt Test pairs a slot with its _data slot by name: the _data slot fills the table first and
    // the test then runs once per row. Renaming one without the other breaks the pair.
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
    void pendingSwitchOverARunningTunnel();
    void noUsableServerShowsNoLocation();
    void tilesShowWhatTheFlagAllows_data();
    void tilesShowWhatTheFlagAllows();
    void noServiceToLoadLeadsBack();
    void runningTunnelIsRestored();
    void closeRequestsMoveTheTimeOn();
    void tapWhileConnecting_data();
    void tapWhileConnecting();
    void switchOfAClosedScreenStaysPending();
    void sweepEndsWithTheNextLoadAndWithTheScreen();

private:
    // The type of the argument counts as well as its value: a qint64 is a service id, a
    // QJsonObject is a service entry, and pendingSwitchAtStart() shows that the screen treats the
    // two differently.
    ServiceDetailScreen *open(const QVariant &argument = QVariant::fromValue<qint64>(57));
    void seedSignedIn(const std::function<void(SessionStore &)> &more = {});
    void useStandIn(const QByteArray &script);
    // Where the screen finds its openvpn program.
    QString standIn() const;

    std::unique_ptr<ScriptedHttpServer> m_backend;
    std::unique_ptr<TestServices> m_services;
    // Texts the message bar has shown since init(), in order. A later message does not replace an
    // earlier one here, so tests can check both what was said and that nothing more was said.
    QStringList m_bars;
};

// The backend comes first because its base URL, known only once it exists, is written into the
// settings the services are built from. Only addresses under BASEURL_API lead to the scripted
// server; BASEURL names another port.
void ServiceDetailScreenTest::init()
{
    m_backend = std::make_unique<ScriptedHttpServer>();
    m_services = std::make_unique<TestServices>(nullptr, "BASEURL=https://127.0.0.1:9\nBASEURL_API="
                                                             + m_backend->baseUrl() + "/api\n");
    // One test object serves all test functions, so texts of the previous test would still be in
    // the list.
    m_bars.clear();
    // The signal is used for any change of the bar, so the text is taken only while the bar is
    // shown; hiding it adds no entry.
    connect(&m_services->messageBar, &MessageBar::changed, this, [this] {
        if (m_services->messageBar.isShown())
            m_bars.append(m_services->messageBar.text());
    });
}

void ServiceDetailScreenTest::cleanup()
{
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
    // The reverse of the order in init(): the services and their screens go while the backend they
    // talk to still exists.
    m_services.reset();
    m_backend.reset();
}

// Pushes the screen and fetches it back from the top of the navigation. The pointer is only
// borrowed: once a test replaces the screen or a sign-out closes it, the pointer must not be used
// any more. The load has merely been started on return, so callers wait for its result with the
// QTRY macros.
ServiceDetailScreen *ServiceDetailScreenTest::open(const QVariant &argument)
{
    m_services->navigation.push(createScreen(m_services->context, Screen::Kind::ServiceDetail, argument));
    return qobject_cast<ServiceDetailScreen *>(m_services->navigation.top());
}

// The stored values reappear in the request that loadChoosesServer() checks: user 7, service 57
// and the bearer token. The optional callback runs last within the same seeding, so it can add
// keys or override these three. It is tested first because calling an empty std::function throws.
void ServiceDetailScreenTest::seedSignedIn(const std::function<void(SessionStore &)> &more)
{
    m_services->seed([&](SessionStore &store) {
        store.set(SessionKey::accessToken, QStringLiteral("t0k3n"));
        store.set(SessionKey::userId, QStringLiteral("7"));
        store.set(SessionKey::serviceId, QStringLiteral("57"));
        if (more)
            more(store);
    });
}

// Has to run before the moment the screen may start or look for a tunnel. Where a pending switch
// starts one by itself after the load, that means before open().
void ServiceDetailScreenTest::useStandIn(const QByteArray &script)
{
    QVERIFY(writeScript(standIn(), script));
}

QString ServiceDetailScreenTest::standIn() const
{
    return QDir(m_services->installFolder()).filePath(QStringLiteral("openvpn"));
}

void ServiceDetailScreenTest::elapsedDisplay_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("shown");
    // A stopped clock holds -1 but displays like zero, so the text cannot tell the two apart.
    // runningTunnelIsRestored() asks isTiming() for that reason.
    QTest::newRow("stopped") << qint64(-1) << "00:00:00";
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("59 s") << qint64(59) << "00:00:59";
    QTest::newRow("one tick later") << qint64(60) << "00:01:00";
    QTest::newRow("restored 125") << qint64(125) << "00:02:05";
    QTest::newRow("1:01:01") << qint64(3661) << "01:01:01";
    // Hours are not reduced to a day and may grow beyond two digits: 86459 seconds are 24 hours, 0
    // minutes and 59 seconds, and 360000 seconds give 100:00:00.
    QTest::newRow("a day does not wrap") << qint64(24 * 3600 + 59) << "24:00:59";
    QTest::newRow("100 hours") << qint64(100 * 3600) << "100:00:00";
}

void ServiceDetailScreenTest::elapsedDisplay()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, shown);
    QCOMPARE(ConnectionClock::format(seconds), shown);
}

void ServiceDetailScreenTest::loadChoosesServer_data()
{
    QTest::addColumn<QJsonArray>("servers");
    QTest::addColumn<QVariant>("storedServerId"); // invalid: none stored
    QTest::addColumn<QVariant>("previousServerId");
    // The expected indices count within the filtered list, not within the list the backend sent.
    QTest::addColumn<QList<int>>("shownIds");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("recent");
    QTest::addColumn<qint64>("serverIdAfter");

    // Servers 10 and 14 fall out by their status and 11 by its server_status, which leaves 12, 13
    // and 15. Server 12 is third in the answer but has index 0 on the screen.
    const QJsonArray mixed{server(10, "Offline"), server(11, "Online", "Disabled"), server(12),
                           server(13, "Online", QJsonValue::Undefined), server(14, "Maintenance"), server(15)};
    QTest::newRow("unusable servers left out; none stored: the first is chosen and stored")
        << mixed << QVariant() << QVariant() << QList<int>{12, 13, 15} << 0 << 0 << qint64(12);
    QTest::newRow("-1 counts as none") << threeServers() << QVariant(qint64(-1)) << QVariant() << QList<int>{11, 12, 13}
                                       << 0 << 0 << qint64(11);
    // With 11, 12 and 13 all usable, the stored 13 gives the current index 2 and the previous 12
    // gives the recent index 1.
    QTest::newRow("stored server chosen, previous one placed")
        << threeServers() << QVariant(qint64(13)) << QVariant(qint64(12)) << QList<int>{11, 12, 13} << 2 << 1
        << qint64(13);
    // Server 11 is stored but disabled, so the screen falls back to index 0, which is server 12.
    // The stored 11 stays as it is, unlike in the first row, where nothing was stored and 12 is
    // written. The previous server 10 is offline, so the recent index is 0 too.
    QTest::newRow("stored server not usable: the first, serverid kept")
        << mixed << QVariant(qint64(11)) << QVariant(qint64(10)) << QList<int>{12, 13, 15} << 0 << 0 << qint64(11);
    // Here index 0 is a real match for server 11, not the fallback; the current index 1 shows that
    // the two are looked up separately.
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
    // An invalid QVariant leaves the key out of the session altogether, which keeps "nothing
    // stored" apart from the stored -1 of the second row.
    seedSignedIn([&](SessionStore &store) {
        if (storedServerId.isValid())
            store.set(SessionKey::serverId, storedServerId.toLongLong());
        if (previousServerId.isValid())
            store.set(SessionKey::previousServerId, previousServerId.toLongLong());
    });

    ServiceDetailScreen *screen = open();
    // The load ends in the event loop, which QTRY_VERIFY keeps running. The checks after it do not
    // wait, so the list may become visible only together with the indices, the tiles and the end
    // of loading.
    QTRY_VERIFY(!screen->connection().servers().isEmpty());
    QVERIFY(!screen->isLoading());
    QList<int> ids;
    for (const QJsonValue &entry : screen->connection().servers())
        ids.append(entry.toObject().value("id").toInt());
    QCOMPARE(ids, shownIds);
    QCOMPARE(screen->connection().currentServerIndex(), current);
    QCOMPARE(screen->connection().recentServerIndex(), recent);
    // The comparison is with an optional, so a missing key fails the check instead of passing as
    // some number.
    QCOMPARE(m_services->session.value(SessionKey::serverId), std::optional<qint64>(serverIdAfter));
    QCOMPARE(screen->currentTile().value("title").toString(), QStringLiteral("Server %1").arg(shownIds.at(current)));
    // The record's flag address starts with "//" and has no scheme; the tile must hold it
    // completed with https.
    QCOMPARE(screen->currentTile().value("flag").toString(),
             QStringLiteral("https://127.0.0.1:9/flags/%1.svg").arg(shownIds.at(current)));
    QCOMPARE(screen->currentTile().value("description").toString(),
             QStringLiteral("Server %1, 127.0.0.%1").arg(shownIds.at(current)));

    // The request: the service and user of the session, with the bearer token.
    const ScriptedHttpServer::Request request = m_backend->requests().first();
    // This looks at the first request the backend received, so nothing else may be asked of it
    // before the service.
    QCOMPARE(request.target, QByteArray("/api/addon-modules/quelbinvpn?action=getservice&serviceid=57&userid=7"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer t0k3n"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));

    // The chosen server's configuration is the service's ovpn file.
    QFile ovpn(m_services->tempFilePath(QStringLiteral("57.ovpn")));
    QVERIFY(ovpn.open(QIODevice::ReadOnly));
    // The file is named after the service, so only its remote line tells which server was written.
    // In the row with 13 stored it must read 127.0.0.13.
    QCOMPARE(QString::fromUtf8(ovpn.readAll()),
             QStringLiteral("client\ndev null\nremote 127.0.0.%1 1194\n").arg(shownIds.at(current)));

    // The sweep pings every usable server; its fastest one becomes the Smart Location.
    const auto sweptIds = [screen] {
        QList<int> swept;
        for (const QJsonValue &record : screen->connection().smartLocations().toJsonArray()) {
            if (!swept.contains(record.toObject().value("id").toInt()))
                swept.append(record.toObject().value("id").toInt());
        }
        std::sort(swept.begin(), swept.end());
        return swept;
    };
    QTRY_COMPARE(sweptIds(), shownIds);
    // Which loopback address answers fastest changes from run to run, so the tile is compared with
    // the first record of the list and not with a fixed server.
    const QJsonObject fastest = screen->connection().smartLocations().first();
    QVERIFY(fastest.value("time").toInt() < 9999);
    QCOMPARE(screen->smartTile().value("title").toString(), fastest.value("server_name").toString());
    QCOMPARE(screen->smartTile().value("subtitle").toString(), fastest.value("ip").toString());
}

void ServiceDetailScreenTest::connectionLimit_data()
{
    QTest::addColumn<int>("online");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("limited");
    // The limit is reached as soon as the online count equals the maximum: 2 of 3 still connects,
    // 3 of 3 does not.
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
        store.set(SessionKey::isConnected, 1);
        store.set(SessionKey::clickFromServer, 1);
    });

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->connection().servers().isEmpty());
    QTRY_COMPARE(m_bars.contains(QString::fromLatin1(ServiceConnection::connectionLimitMessage)), limited);
    if (limited) {
        // The limit ends every activity of the screen at once; a state left on here would keep its
        // buttons busy with nothing going on.
        QVERIFY(!screen->isConnecting() && !screen->isSwitching() && !screen->isConnected() && !screen->isLoading());
        QVERIFY(!m_services->session.contains(SessionKey::isConnected));
        // The switch stays pending for a later load.
        QVERIFY(m_services->session.contains(SessionKey::clickFromServer));
    } else {
        // No limit: the pending switch goes on (the tunnel is stopped first).
        QVERIFY(screen->isSwitching());
        QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    }
}

void ServiceDetailScreenTest::refusedAnswers_data()
{
    // The text alone decides the outcome. "Unauthenticated." is shown and signs the user out, an
    // ordinary message is only shown, and a text with "Undefined" in it is kept from the user and
    // leaves the session alone.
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
    // Both keys are there so that the sign-out has something to clear; the checks below expect
    // them gone after it and untouched otherwise.
    seedSignedIn([](SessionStore &store) {
        store.set(SessionKey::serverId, 12);
        store.set(SessionKey::isConnected, 1);
    });

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->isLoading());
    QTest::qWait(200); // an answer without success is not tried again
    // Requests are counted by their target because the sign-in screen, opened by a sign-out, sends
    // one of its own to the same backend.
    const auto serviceRequests = std::count_if(m_backend->requests().begin(), m_backend->requests().end(),
                                               [](const auto &request) { return request.target.contains("getservice"); });
    QCOMPARE(serviceRequests, 1);
    QCOMPARE(m_bars, barShown ? QStringList{message} : QStringList{});
    const SessionStore &store = m_services->session;
    QCOMPARE(store.contains(SessionKey::accessToken), !signedOut);
    QCOMPARE(store.contains(SessionKey::serverId), !signedOut);
    QCOMPARE(store.contains(SessionKey::serviceId), !signedOut);
    QCOMPARE(store.contains(SessionKey::isConnected), !signedOut);
    // The depth is 1 in all rows: the sign-in screen takes the place of this one, so there is no
    // way back to a screen whose session has ended.
    QCOMPARE(m_services->navigation.depth(), 1);
    QCOMPARE(m_services->navigation.top()->kind(), signedOut ? Screen::Kind::Login : Screen::Kind::ServiceDetail);
}

// A body that is not JSON counts as a failed attempt, unlike a readable refusal, which
// refusedAnswers() shows is final. The second attempt must succeed without the user hearing of the
// first.
void ServiceDetailScreenTest::failedLoadIsTriedOnceMore()
{
    int asked = 0;
    m_backend->answerWith([&](const ScriptedHttpServer::Request &) {
        ++asked;
        return asked == 1 ? ScriptedHttpServer::json("not json") : detail(threeServers());
    });
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_COMPARE(screen->connection().servers().size(), 3);
    QCOMPARE(asked, 2);
    QVERIFY(m_bars.isEmpty());
    QCOMPARE(screen->problemText(), QString());

    // Both attempts fail: the user learns it and can try again from the screen.
    m_backend->answerWith(Answer{200, "application/json", {}, Answer::Kind::Close});
    screen->retryLoad();
    QTRY_COMPARE(m_bars, QStringList{QString::fromLatin1(ServiceConnection::loadFailedMessage)});
    // The counter stays at 2 because the new answer replaced the function that counts. The
    // backend's own list shows all 4 requests: two of the first load and two of the retry, which
    // together lead to a single message.
    QCOMPARE(asked, 2);
    QCOMPARE(m_backend->requests().size(), 4);
    QVERIFY(screen->canRetry());
    QVERIFY(!screen->isLoading());
}

void ServiceDetailScreenTest::refusedConfigurationFailsTheLoad()
{
    // In an OpenVPN configuration "up" names a command to run when the tunnel opens. A
    // configuration with it is refused as a whole, not stripped of the line.
    QJsonObject dangerous = server(11);
    dangerous.insert("ovpn", "client\nremote 127.0.0.11 1194\nup /bin/sh\n");
    m_backend->answerWith(detail(QJsonArray{dangerous}));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(screen->canRetry());
    // The refusal counts as a failed attempt: the service is asked for twice, the user is told
    // once, and no configuration file is left for a later connect to pick up.
    QCOMPARE(m_backend->requests().size(), 2);
    QCOMPARE(m_bars.size(), 1);
    QVERIFY2(m_bars.first().startsWith(QStringLiteral("This server's configuration was refused")),
             qPrintable(m_bars.first()));
    QCOMPARE(screen->problemText(), m_bars.first());
    QVERIFY(!QFile::exists(m_services->tempFilePath(QStringLiteral("57.ovpn"))));
}

void ServiceDetailScreenTest::signOutClosesWhatIsAbove()
{
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->connection().servers().isEmpty());
    // The servers screen now covers this one, so the sign-out has to remove both. A screen that
    // replaced only itself would leave the servers screen on top or the depth at 2.
    m_services->navigation.push(createScreen(m_services->context, Screen::Kind::Servers));

    // The session ends while another screen covers this one.
    m_backend->answerWith([](const ScriptedHttpServer::Request &request) {
        return request.target.contains("getservice") ? refusal(QStringLiteral("Unauthenticated."))
                                                     : ScriptedHttpServer::json(R"({"success":true})");
    });
    screen->retryLoad();
    QTRY_COMPARE(m_services->navigation.top()->kind(), Screen::Kind::Login);
    QCOMPARE(m_services->navigation.depth(), 1);
    QVERIFY(!m_services->session.contains(SessionKey::accessToken));
}

// The same pending switch is carried out or left alone depending on how the screen was opened: a
// plain id resumes it, a service entry does not.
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
    // Written before open(), because the resumed switch starts the program by itself once its
    // delay is over.
    useStandIn(runningStandIn);
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn([](SessionStore &store) {
        store.set(SessionKey::clickFromServer, 1);
        store.set(SessionKey::serverId, 13);
    });

    ServiceDetailScreen *screen = open(openedWithId ? QVariant::fromValue<qint64>(57)
                                                    : QVariant::fromValue(QJsonObject{{"id", 57}}));
    QTRY_VERIFY(!screen->connection().servers().isEmpty());
    QCOMPARE(screen->connection().currentServerIndex(), 2);
    // Not waited for: whether a pending switch goes on must already be settled when the servers
    // appear.
    QCOMPARE(screen->isSwitching(), switches);
    const QString pleaseWait = QString::fromLatin1(ServiceConnection::connectingPleaseWaitMessage);
    QCOMPARE(m_bars, switches ? QStringList{pleaseWait} : QStringList{});
    if (switches) {
        QCOMPARE(m_services->messageBar.text(), pleaseWait);
        QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
        // After the wait the tunnel starts and the switch is done.
        QTRY_VERIFY_WITH_TIMEOUT(anyOpenVpnRuns(), ServiceConnection::switchDelayMs + 2000);
        QVERIFY(!screen->isSwitching());
        QTRY_VERIFY(!m_services->session.contains(SessionKey::clickFromServer));
    } else {
        QCOMPARE(screen->statusText(), QStringLiteral("Tap to Connect"));
        QVERIFY(m_services->session.contains(SessionKey::clickFromServer));
    }
}

void ServiceDetailScreenTest::failedReconnectAfterRestoreShowsDisconnected()
{
    // Started without arguments it runs (an OpenVPN found at the start); as
    // the screen's tunnel it fails at once.
    useStandIn("#!/bin/sh\n[ $# -gt 0 ] && { echo 'Options error'; exit 1; }\nwhile :; do sleep 0.1; done\n");
    QProcess running;
    // The empty argument list sends the script into its endless loop. When the screen starts the
    // same file with arguments, it prints an error and exits with 1, so one program plays both the
    // found tunnel and the failing new one.
    running.start(standIn(), {});
    QVERIFY(running.waitForStarted());
    m_backend->answerWith(detail(threeServers()));
    // One of the two keys that tapRecentLocation() leaves behind; on its own it is enough to make
    // the load carry out a switch.
    seedSignedIn([](SessionStore &store) { store.set(SessionKey::isClickFromLocation, 1); });

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(screen->isConnected());
    QTRY_VERIFY(!screen->connection().servers().isEmpty());
    QTRY_COMPARE(running.state(), QProcess::NotRunning); // the switch stopped it
    QTRY_COMPARE_WITH_TIMEOUT(m_bars.contains(QStringLiteral(
                                  "Failed to connect to VPN: OpenVPN stopped before the tunnel came up.")),
                              true, ServiceConnection::switchDelayMs + 3000);
    // The screen was connected through the tunnel it found. That state must not survive the stop
    // and the failed start, and the time must go back to zero with it.
    QVERIFY(!screen->isConnected());
    QVERIFY(!screen->isConnecting());
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Connect"));
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));
}

// A switch asked for by the servers screen while an earlier tunnel still
// runs: the screen counts that tunnel (its time, its ripple) and shows
// "Connecting..." until the switch has stopped it and the new one is up.
void ServiceDetailScreenTest::pendingSwitchOverARunningTunnel()
{
    // Without arguments: the tunnel found at the start; with them: the
    // switch's new tunnel, which comes up.
    useStandIn("#!/bin/sh\n[ $# -gt 0 ] && echo 'Initialization Sequence Completed'\nwhile :; do sleep 0.1; done\n");
    QProcess running;
    running.start(standIn(), {});
    QVERIFY(running.waitForStarted());
    m_backend->answerWith(detail(threeServers()));
    // The three keys meet here: a switch is pending, server 13 is its target, and 125 seconds
    // belong to the old tunnel, not to the one about to start.
    seedSignedIn([](SessionStore &store) {
        store.set(SessionKey::clickFromServer, 1);
        store.set(SessionKey::serverId, 13);
        store.set(SessionKey::duration, 125);
    });

    ServiceDetailScreen *screen = open();
    const ServiceConnection &connection = screen->connection();
    // What the screen showed at each change of the tunnel's state.
    using State = ServiceConnection::State;
    QList<State> states;
    QStringList shown;
    QStringList times;
    // The slots record what the screen says at the moment of the signal, so a status text or
    // ripple updated only after the signal would show up as a wrong entry. They have to be
    // connected before the event loop runs again, or the first change to Connecting would be
    // missed.
    connect(&connection, &ServiceConnection::stateChanged, this, [&] {
        states.append(connection.state());
        shown.append(QStringLiteral("%1 ripple %2").arg(screen->statusText()).arg(screen->rippleStartRadius()));
    });
    connect(screen, &ServiceDetailScreen::elapsedChanged, this, [&] { times.append(screen->elapsedText()); });

    // Counted on from the stored time while "Connecting..." shows; then the
    // load carries the switch out: the found tunnel is stopped, its time with it.
    QTRY_COMPARE(running.state(), QProcess::NotRunning);
    // Finding the running tunnel leads through Connecting and Reconnecting to Connected. The
    // status text stays "Connecting..." even in the last of these, because the pending switch
    // takes precedence over the state, while the ripple already starts at 100 for the tunnel that
    // is up.
    QCOMPARE(states, QList<State>({State::Connecting, State::Reconnecting, State::Connected}));
    QCOMPARE(shown, QStringList({"Connecting... ripple 0", "Connecting... ripple 100", "Connecting... ripple 100"}));
    QCOMPARE(times.first(), QStringLiteral("00:02:05"));
    QCOMPARE(times.last(), QStringLiteral("00:00:00"));
    QVERIFY(screen->isSwitching());
    screen->tapRecentLocation(); // inert while the switch is pending
    // A tap that takes effect loads the service again, as switchOfAClosedScreenStaysPending()
    // shows with its second request, so the count has to stay at 1.
    QCOMPARE(m_backend->requests().size(), 1);

    // Five seconds later the new server's tunnel comes up and is timed from zero.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isSwitching() && !screen->isConnecting(), ServiceConnection::switchDelayMs + 3000);
    // The first three entries belong to the tunnel found at the start, so mid(3) leaves just those
    // of the new one.
    QCOMPARE(states.mid(3), QList<State>({State::Reconnecting, State::Connected}));
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Disconnect"));
    QTRY_COMPARE(m_services->session.value(SessionKey::isConnected), std::optional<qint64>(1));
    // With the tunnel up, server 13 becomes the previous server and the pending key goes; had the
    // key stayed, the next load would switch once more.
    QCOMPARE(m_services->session.value(SessionKey::previousServerId), std::optional<qint64>(13));
    QVERIFY(!m_services->session.contains(SessionKey::clickFromServer));
    QTRY_COMPARE(screen->elapsedText(), QStringLiteral("00:00:01"));
}

// A flag that is there but refused shows as a flag that cannot be loaded
// (the placeholder); the Smart Location shows "No location" only for a
// record without a flag.
void ServiceDetailScreenTest::tilesShowWhatTheFlagAllows_data()
{
    QTest::addColumn<QJsonValue>("flag");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("smartShowsNoLocation");
    QTest::newRow("an address") << QJsonValue("//127.0.0.1:9/flags/1.svg") << "https://127.0.0.1:9/flags/1.svg"
                                << false;
    QTest::newRow("refused: another scheme") << QJsonValue("http://127.0.0.1:9/flags/1.svg") << QString() << false;
    QTest::newRow("refused: no host") << QJsonValue("/etc/passwd") << QString() << false;
    QTest::newRow("empty") << QJsonValue("") << QString() << true;
    // An undefined value in the table means that the record gets no "flag" key; the test removes
    // the default flag first and inserts only values that are defined.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QString() << true;
}

void ServiceDetailScreenTest::tilesShowWhatTheFlagAllows()
{
    QFETCH(QJsonValue, flag);
    QFETCH(QString, address);
    QFETCH(bool, smartShowsNoLocation);
    QJsonObject record = server(1);
    record.remove("flag");
    if (!flag.isUndefined())
        record.insert("flag", flag);
    m_backend->answerWith(detail(QJsonArray{record}));
    seedSignedIn();

    ServiceDetailScreen *screen = open();
    // The Smart Location is filled by the ping sweep, after the server list, so waiting for the
    // list alone would be too early for the smart tile.
    QTRY_VERIFY(!screen->connection().smartLocations().isEmpty());
    // With a single server both indices are 0, so the current and the recent tile describe the
    // same record. Neither of them gets the "no location" image, whatever its flag.
    for (const QVariantMap &tile : {screen->currentTile(), screen->recentTile()}) {
        QCOMPARE(tile.value("flag").toString(), address);
        QCOMPARE(tile.value("image").toString(), QString());
    }
    QCOMPARE(screen->smartTile().value("flag").toString(), address);
    QCOMPARE(screen->smartTile().value("image").toString(),
             smartShowsNoLocation ? QStringLiteral("qrc:/assets/nolocation.png") : QString());
}

void ServiceDetailScreenTest::noUsableServerShowsNoLocation()
{
    // Both servers are left out by the filter, and an empty list counts as a failed load: hence
    // the second request and the usual message.
    m_backend->answerWith(detail(QJsonArray{server(11, "Offline"), server(12, "Online", "Disabled")}));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_COMPARE(m_bars, QStringList{QString::fromLatin1(ServiceConnection::loadFailedMessage)});
    QCOMPARE(m_backend->requests().size(), 2);
    for (const QVariantMap &tile : {screen->currentTile(), screen->recentTile(), screen->smartTile()}) {
        QCOMPARE(tile.value("image").toString(), QStringLiteral("qrc:/assets/nolocation.png"));
        QCOMPARE(tile.value("title").toString(), QStringLiteral("No location"));
        QCOMPARE(tile.value("subtitle").toString(), QStringLiteral("No location"));
        QCOMPARE(tile.value("description").toString(), QStringLiteral("No location")); // said once
    }
    // Nothing was loaded to connect with: a tap says so and starts no OpenVPN.
    useStandIn("#!/bin/sh\ntouch \"$0.started\"\nwhile :; do sleep 0.1; done\n");
    screen->tapConnectButton();
    QTRY_COMPARE(m_bars.last(),
                 QStringLiteral("The server's configuration has not been loaded. Open the service again."));
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Connect"));
    // Gives a program started by mistake the time to leave its mark before the check.
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(standIn() + QStringLiteral(".started")));
}

// The id 0 given to the screen is not replaced by the 57 in the session: no request goes out.
// Trying again could not help, so no retry is offered and the way on is the list of services.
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
    running.start(standIn(), {});
    QVERIFY(running.waitForStarted());
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn([](SessionStore &store) { store.set(SessionKey::duration, 125); });
    // Has to exist before open(), since the line about the running connection is written while the
    // screen starts.
    ConsoleCapture console;

    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(screen->isConnected());
    // The count goes on from the stored 125 seconds, which are 2 minutes and 5 seconds. The next
    // tick shows 126 and stores it, so a later start can go on from there.
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:02:05"));
    QCOMPARE(screen->statusText(), QStringLiteral("Tap to Disconnect"));
    QVERIFY(console.contains(QStringLiteral("already connected: true")));
    QTRY_COMPARE(screen->elapsedText(), QStringLiteral("00:02:06"));
    QTRY_COMPARE(m_services->session.value(SessionKey::duration), std::optional<qint64>(126));

    // Disconnect: the time stops and `duration` goes.
    screen->tapConnectButton();
    // The display and the clock change at once with the tap, while the removal of the key and the
    // end of the process follow later and are waited for. The process ends although this client
    // did not start it.
    QVERIFY(!screen->isConnected());
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));
    QVERIFY(!screen->connection().clock().isTiming());
    QTRY_VERIFY(!m_services->session.contains(SessionKey::duration));
    QTRY_COMPARE(running.state(), QProcess::NotRunning);

    // A close request from the stopped value stores 0; the display stays at zero.
    screen->onWindowClose();
    // The stopped clock holds -1 and a close request adds one, which makes 0.
    QTRY_COMPARE(m_services->session.value(SessionKey::duration), std::optional<qint64>(0));
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:00"));
}

// A screen that has not been connected counts from 0, so the first close request stores 1 and the
// second 2. After a disconnect the count starts at -1, which is why the same request stores 0 in
// runningTunnelIsRestored().
void ServiceDetailScreenTest::closeRequestsMoveTheTimeOn()
{
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->connection().servers().isEmpty());

    // Disconnected, each close request still moves the time on by a second and stores it.
    screen->onWindowClose();
    QTRY_COMPARE(m_services->session.value(SessionKey::duration), std::optional<qint64>(1));
    screen->onWindowClose();
    QTRY_COMPARE(m_services->session.value(SessionKey::duration), std::optional<qint64>(2));
    QCOMPARE(screen->elapsedText(), QStringLiteral("00:00:02"));
}

void ServiceDetailScreenTest::tapWhileConnecting_data()
{
    QTest::addColumn<QByteArray>("standIn");
    QTest::addColumn<bool>("tunnelCounted"); // the ripple and the time of a tunnel that is up
    QTest::addColumn<QStringList>("barsBefore");
    QTest::newRow("a start") << runningStandIn << false << QStringList();
    // OpenVPN restarting a tunnel that was up (a lost peer, the helper's recovery).
    QTest::newRow("a restart of a tunnel that was up")
        << QByteArray("#!/bin/sh\nprintf 'Initialization Sequence Completed\\n"
                      "SIGUSR1[soft,ping-restart] received, process restarting\\n'\n"
                      "while :; do sleep 0.1; done\n")
        << true << QStringList{QStringLiteral("Connected to VPN.")};
}

void ServiceDetailScreenTest::tapWhileConnecting()
{
    QFETCH(QByteArray, standIn);
    QFETCH(bool, tunnelCounted);
    QFETCH(QStringList, barsBefore);
    useStandIn(standIn);
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_VERIFY(!screen->connection().servers().isEmpty());

    screen->tapConnectButton();
    // For the restart row this waits until the tunnel has been reported as up; only then does the
    // connecting state that follows belong to the restart and not to the first start.
    QTRY_COMPARE(m_bars, barsBefore);
    QTRY_VERIFY(screen->isConnecting());
    QCOMPARE(screen->isConnected(), tunnelCounted);
    QCOMPARE(screen->connection().clock().isTiming(), tunnelCounted);
    QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    // A second tap neither cancels the attempt nor starts another: it adds one message, and the
    // program keeps running.
    screen->tapConnectButton();
    QCOMPARE(m_bars, barsBefore + QStringList{QString::fromLatin1(ServiceConnection::alreadyConnectingMessage)});
    QVERIFY(anyOpenVpnRuns());
}

void ServiceDetailScreenTest::switchOfAClosedScreenStaysPending()
{
    useStandIn(runningStandIn);
    m_backend->answerWith(detail(threeServers()));
    // Server 12 as the previous one gives the recent tile index 1, while the current server is 11
    // at index 0, so the tap really changes the server.
    seedSignedIn([](SessionStore &store) { store.set(SessionKey::previousServerId, 12); });
    ServiceDetailScreen *screen = open();
    QTRY_COMPARE(screen->connection().recentServerIndex(), 1);
    QTRY_VERIFY(!screen->isLoading());

    screen->tapRecentLocation();
    QVERIFY(screen->isSwitching());
    QCOMPARE(screen->statusText(), QStringLiteral("Connecting..."));
    QTRY_COMPARE(m_services->session.value(SessionKey::clickFromServer), std::optional<qint64>(1));
    QCOMPARE(m_services->session.value(SessionKey::isClickFromLocation), std::optional<qint64>(1));
    QCOMPARE(m_services->session.value(SessionKey::serverId), std::optional<qint64>(12));
    // The tap stores the switch and then loads the service again. The test lets that load finish,
    // so that the screen is closed during the delay and not during the load.
    QTRY_COMPARE(m_backend->requests().size(), 2);
    QTRY_VERIFY(!screen->isLoading());

    // The screen goes during the 5-second wait: no tunnel starts and the keys stay.
    m_services->navigation.replace(createScreen(m_services->context, Screen::Kind::Vpn));
    // Waits half a second longer than the delay, so a start that had outlived its screen would
    // have happened by now.
    QTest::qWait(ServiceConnection::switchDelayMs + 500);
    QVERIFY(!anyOpenVpnRuns());
    QCOMPARE(m_services->session.value(SessionKey::clickFromServer), std::optional<qint64>(1));
    QCOMPARE(m_services->session.value(SessionKey::isClickFromLocation), std::optional<qint64>(1));
}

void ServiceDetailScreenTest::sweepEndsWithTheNextLoadAndWithTheScreen()
{
    // A ping program that never ends by itself and notes its process id.
    QTemporaryDir pingFolder;
    const QString ping = pingFolder.filePath(QStringLiteral("ping"));
    const QString startedFile = pingFolder.filePath(QStringLiteral("started"));
    // With exec the sleep takes over the shell's process id, so the id written by echo $$ is that
    // of the program to be ended. Appending with >> collects the ids of all sweeps in one file, in
    // the order they started.
    QVERIFY(writeScript(ping, "#!/bin/sh\necho $$ >> '" + QFile::encodeName(startedFile) + "'\nexec sleep 30\n"));
    const auto started = [&startedFile] {
        QFile file(startedFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    // An ended process keeps its /proc entry until its parent has collected it, so this asks for
    // both. It is also true for an empty list, which is why the tests check the number of ids
    // first.
    const auto allEnded = [](const QStringList &pids) {
        return std::none_of(pids.begin(), pids.end(),
                            [](const QString &pid) { return QFileInfo::exists(QStringLiteral("/proc/") + pid); });
    };
    // Replaces the services from init() to pass in the ping program. The message bar connected
    // there goes with them, so m_bars records nothing in this test.
    m_services = std::make_unique<TestServices>(
        nullptr, "BASEURL=https://127.0.0.1:9\nBASEURL_API=" + m_backend->baseUrl() + "/api\n", QString(), ping);
    m_backend->answerWith(detail(threeServers()));
    seedSignedIn();
    ServiceDetailScreen *screen = open();
    QTRY_COMPARE(started().size(), 3);
    const QStringList firstSweep = started();

    // The Smart Location tile loads the service again: its new sweep ends the earlier one's programs.
    screen->tapSmartLocation();
    QTRY_COMPARE(started().size(), 6);
    // The programs would sleep for 30 seconds, far longer than a QTRY macro waits by default, so
    // their end within that time is the screen's doing.
    QTRY_VERIFY(allEnded(firstSweep));
    // The first three lines are the ids of the first sweep, so mid(3) gives the second. It must
    // still be running here, or its end after the screen has gone would prove nothing.
    const QStringList secondSweep = started().mid(3);
    QVERIFY(!allEnded(secondSweep));

    // Leaving the screen ends the rest.
    m_services->navigation.replace(createScreen(m_services->context, Screen::Kind::Vpn));
    QTRY_VERIFY(allEnded(secondSweep));
    // Still 6: leaving the screen ends the sweep and does not begin another one.
    QCOMPARE(started().size(), 6);
}

// Supplies main() with an application object. The .moc file included after it is needed because
// the class with Q_OBJECT is defined in a .cpp file and not in a header.
QTEST_MAIN(ServiceDetailScreenTest)
#include "tst_servicedetailscreen.moc"
