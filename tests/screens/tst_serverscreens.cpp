// The servers screen and the server list screen against a scripted backend on
// loopback: the load and its grouping, the search, the button labels and what
// a row's button does (the dialog, the stop of a stand-in openvpn, the keys
// written, the screens opened), the back arrows and bad input. Runs in
// namespaces of its own: "OK" ends every OpenVPN process of the user.
#include "serverscreensfixture.h"

#include "screens/dialogs/confirmationdialog.h"
#include "tunnel/openvpnprocesses.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ServerScreensFixture;
using Answer = ScriptedHttpServer::Answer;
// Lets Answer travel through a QVariant, which addColumn() and QFETCH need. The macro has to stand
// outside every namespace.
Q_DECLARE_METATYPE(Answer)

namespace {

const QString connectText = QStringLiteral("Connect");
const QString disconnectText = QStringLiteral("Disconnect");
const QString disconnected = QString::fromLatin1(ServerChoiceScreen::disconnectedMessage);
// The console line that tells of a stop that could not start. It is compared as a whole, so it
// depends on the wording for a missing pkill.
const QString failedStop = QStringLiteral("Failed to stop VPN: 'the program pkill could not be started'.");

// Alpha has three servers (11, 13, 14), Beta one (12).
QJsonArray alphaAndBeta()
{
    // The arguments are the server's id, the id of its location and the location's name. The order
    // matters: Alpha comes first, so it is row 0 of the servers screen and Beta is row 1.
    return {server(11, 1, "Alpha"), server(12, 2, "Beta"), server(13, 1, "Alpha"), server(14, 1, "Alpha")};
}

// A tunnel that only a stop ends: a program named openvpn that runs until it is killed.
struct StandInTunnel
{
    // If the script cannot be written nothing is started, and runs() stays false. The constructor
    // does not report this, so a test checks runs() before it relies on the tunnel.
    StandInTunnel()
    {
        const QString program = dir.filePath(QStringLiteral("openvpn"));
        if (writeScript(program, "#!/bin/sh\nwhile :; do sleep 0.1; done\n"))
            process.start(program, {});
        process.waitForStarted();
    }
    // Ends the process and waits for it, so that none is left running when its folder is deleted.
    // Does no harm if the process has already been stopped.
    ~StandInTunnel()
    {
        process.kill();
        process.waitForFinished();
    }
    // The state is updated by notifications from the process, so after a stop it changes only once
    // the event loop has run. Checks for the end have to poll.
    bool runs() const { return process.state() == QProcess::Running; }

    // Declared before the process and therefore destroyed after it: the script's folder outlives
    // the program that runs from it.
    QTemporaryDir dir;
    QProcess process;
};

// An invalid value writes nothing, which leaves the key absent. The screens treat an absent key
// differently from a stored 0, so the tables need both.
void storeOptional(SessionStore &store, SessionKeyOf<qint64> key, const QVariant &value)
{
    if (value.isValid())
        store.set(key, value.toLongLong());
}

// The counterpart for comparing: an invalid value becomes an empty optional, which is also what an
// absent key reads as.
std::optional<qint64> optionalOf(const QVariant &value)
{
    return value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
}

} // namespace

// Each test builds its own Client with a backend, a session and a history, so nothing passes from
// one test to the next except the environment. The one thing changed there is PATH, which
// cleanup() puts back.
class ServerScreensTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void groupsInOrderOfFirstAppearance_data();
    void groupsInOrderOfFirstAppearance();
    void locationOfSeveralServersOpensItsList();
    void failedLoadShowsWhyAndAnEmptyList_data();
    void failedLoadShowsWhyAndAnEmptyList();
    void searchFindsLocations_data();
    void searchFindsLocations();
    void buttonLabels_data();
    void buttonLabels();
    void flags_data();
    void flags();
    void rowButton_data();
    void rowButton();
    void backArrows();
    void malformedServersStayReadable();
    void tenThousandServers();

private:
    // Opens the screen over the client's locations (the list screen for
    // Alpha) and waits for its rows.
    ServerChoiceScreen *openLoaded(Client &client, Screen::Kind kind);

    // The search path as it was before the first test.
    QByteArray m_path;
    // Holds no programs. With PATH set to it, pkill cannot be found and a stop cannot start.
    QTemporaryDir m_emptyFolder;
};

void ServerScreensTest::initTestCase()
{
    m_path = qgetenv("PATH");
    QVERIFY(m_emptyFolder.isValid());
}

void ServerScreensTest::cleanup()
{
    // The path comes first: after a row that emptied it, the pkill below could not be found
    // otherwise. Qt Test calls this after every data row, so each row begins with the full path
    // and without an openvpn process.
    qputenv("PATH", m_path);
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
}

ServerChoiceScreen *ServerScreensTest::openLoaded(Client &client, Screen::Kind kind)
{
    // The cast to the common base gives both branches of the conditional a type they can share.
    // The list screen gets its servers handed in, while the servers screen loads them from the
    // backend.
    ServerChoiceScreen *screen = kind == Screen::Kind::Servers
        ? static_cast<ServerChoiceScreen *>(client.openServers())
        : client.openServerList(alphaAndBeta(), 1);
    // Waits for the first row and gives null when none appears in time. This suits only data that
    // yields at least one row; an empty result would look like a timeout.
    if (!QTest::qWaitFor([screen] { return screen->rows().rowCount() > 0; }))
        return nullptr;
    return screen;
}

// Each row gives the servers as sent, then the expected locations with the number of servers in
// each. A location takes the place and the name of its first server.
void ServerScreensTest::groupsInOrderOfFirstAppearance_data()
{
    QTest::addColumn<QJsonArray>("servers");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("counts");

    // Server 13 joins the group opened by server 11, although server 12 lies between them. That
    // gives Alpha with 2 and Beta with 1, not three groups.
    QTest::newRow("A, B, A") << QJsonArray{server(11, 1, "Alpha"), server(12, 2, "Beta"), server(13, 1, "Alpha")}
                             << QStringList{"Alpha", "Beta"} << QList<int>{2, 1};
    // Ids are compared with their JSON type, so server 12 with the text "1" does not join the
    // number 1.
    QTest::newRow("1 and \"1\" are two locations")
        << QJsonArray{server(11, 1, "Number"), server(12, "1", "Text"), server(13, 1, "Number")}
        << QStringList{"Number", "Text"} << QList<int>{2, 1};
    // An absent id and an explicit null fall into one group, named after the server that came
    // first. The id 0 is a value of its own and forms a second group.
    QTest::newRow("a missing group id is null")
        << QJsonArray{with(server(11, 1, "Missing"), "server_group_id", QJsonValue::Undefined),
                      server(12, QJsonValue::Null, "Null"), server(13, 0, "Zero")}
        << QStringList{"Missing", "Zero"} << QList<int>{2, 1};
    // Servers 11 and 13 have the same members in a different order and count as equal. The title
    // stays "Ab", from the first of them.
    QTest::newRow("object ids compared by value")
        << QJsonArray{server(11, QJsonObject{{"a", 1}, {"b", 2}}, "Ab"), server(12, QJsonObject{{"a", 2}}, "Other"),
                      server(13, QJsonObject{{"b", 2}, {"a", 1}}, "Ba")}
        << QStringList{"Ab", "Other"} << QList<int>{2, 1};
    // Only server 13 is left: a missing server_status does not rule a server out, whereas
    // "Disabled" does. The status is compared with its case, so "online" fails. Server 15 belongs
    // to the same location as 13 but is in maintenance, hence a count of 1 and not 2.
    QTest::newRow("unusable servers left out")
        << QJsonArray{with(server(11, 1, "Offline"), "status", "Offline"),
                      with(server(12, 2, "Disabled"), "server_status", "Disabled"),
                      with(server(13, 3, "No server status"), "server_status", QJsonValue::Undefined),
                      with(server(14, 4, "Lower case"), "status", "online"),
                      with(server(15, 3, "Offline but disabled"), "status", "Maintenance")}
        << QStringList{"No server status"} << QList<int>{1};
    QTest::newRow("nothing usable") << QJsonArray{with(server(11, 1, "Offline"), "status", "Offline")}
                                    << QStringList() << QList<int>();
}

void ServerScreensTest::groupsInOrderOfFirstAppearance()
{
    QFETCH(QJsonArray, servers);
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, counts);
    Client client(servers);
    client.signIn();
    ServersScreen *screen = client.openServers();
    // Checked before the event loop runs: the screen is loading from the moment it opens.
    QVERIFY(screen->isLoading());
    QTRY_VERIFY(!screen->isLoading());

    // The fixture's function is named in full because the local variable of the same name hides
    // it.
    QCOMPARE(ServerScreensFixture::titles(*screen), titles);
    QCOMPARE(screen->noServersFound(), titles.isEmpty());
    QList<int> groupCounts;
    QStringList subtitles;
    for (const LocationGroup &group : screen->groups())
        groupCounts.append(group.numberOfServers());
    for (const ServerRow &row : screen->rows().rows())
        subtitles.append(row.subtitle);
    QCOMPARE(groupCounts, counts);
    // The subtitle uses the plural for every number, so a single server reads "1 Locations".
    QStringList expectedSubtitles;
    for (int count : counts)
        expectedSubtitles.append(QStringLiteral("%1 Locations").arg(count));
    QCOMPARE(subtitles, expectedSubtitles);
    // Each server carries the count of its location, also in the list handed on.
    for (const LocationGroup &group : screen->groups()) {
        // toInt() gives 0 for a missing key, and no group has 0 servers, so a server without the
        // count fails here.
        for (const QJsonObject &member : group.servers)
            QCOMPARE(member.value("numberofserver").toInt(), group.numberOfServers());
    }
    // The flat list holds only the servers that made it into a group. For the row with unusable
    // servers that is 1 out of the 5 sent.
    int listed = 0;
    for (int count : counts)
        listed += count;
    QCOMPARE(screen->servers().size(), listed);
    for (const QJsonValue &listedServer : screen->servers())
        QVERIFY(listedServer.toObject().value("numberofserver").toInt() >= 1);

    // The request: the stored service and user, with the bearer token and nothing else.
    QCOMPARE(client.backend.requests().size(), 1);
    // Copied, so it stays valid whatever the backend receives later.
    const ScriptedHttpServer::Request request = client.backend.requests().first();
    QCOMPARE(request.target, QByteArray("/api/addon-modules/quelbinvpn?action=getservice&serviceid=57&userid=7"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer t0k3n"));
    // The connection screen does send this header. The row button test relies on the difference to
    // tell the two screens' requests apart.
    QVERIFY(!request.hasHeader("Accept"));
}

void ServerScreensTest::locationOfSeveralServersOpensItsList()
{
    Client client({server(11, 1, "Alpha"), server(12, 2, "Beta"), server(13, 1, "Alpha")});
    client.signIn();
    ServersScreen *servers = client.openServers();
    QTRY_VERIFY(!servers->isLoading());
    // Taken after loading and before the press, so that a replaced screen (same depth) can be told
    // from one pushed on top (one more).
    const int depth = client.services.navigation.depth();

    // Row 0 is Alpha with servers 11 and 13. A location of several servers is not chosen directly;
    // its list opens so that one of them can be picked.
    servers->pressRow(0);
    auto *list = qobject_cast<ServerListScreen *>(client.services.navigation.top());
    QVERIFY(list);
    QCOMPARE(client.services.navigation.depth(), depth); // in the servers screen's place
    const auto handed = list->argument().value<ServerListArguments>();
    QCOMPARE(handed.groupId, QJsonValue(1));
    QCOMPARE(handed.serviceId, qint64(57));
    // The whole loaded list is handed on, Beta included. The list screen picks out its own
    // location by the group id, which is why only servers 11 and 13 appear below.
    QCOMPARE(handed.servers, servers->servers());
    QTRY_COMPARE(ServerScreensFixture::titles(*list), QStringList({"Server 11", "Server 13"}));
    // The fixture's addresses run one ahead of the ids: server 13 is at 127.0.0.14. The row shows
    // the address as its subtitle and uses the same one for probing.
    QCOMPARE(list->rows().rows().at(1).subtitle, QStringLiteral("127.0.0.14"));
    QCOMPARE(list->rows().rows().at(1).probeAddress, QStringLiteral("127.0.0.14"));
    QVERIFY(client.bars.isEmpty());
}

void ServerScreensTest::failedLoadShowsWhyAndAnEmptyList_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("bar");

    QTest::newRow("refused with a message")
        << ScriptedHttpServer::json(R"({"success":false,"message":"Unauthenticated."})", 401)
        << QStringLiteral("Unauthenticated.");
    // As with the sign-in, only the boolean true is a success. There is no message in this answer,
    // so the screen's own sentence is shown.
    QTest::newRow("\"true\" is no success") << ScriptedHttpServer::json(R"({"success":"true"})")
                                            << QString::fromLatin1(ServersScreen::loadFailedMessage);
    // An answer that is not JSON fails even with status 200, with a sentence of its own that
    // differs from the one for a connection that was closed.
    QTest::newRow("not JSON") << Answer{200, "text/html", "<html>busy</html>"}
                              << QStringLiteral("The server's answer could not be read. Please try again later.");
    QTest::newRow("connection closed") << Answer{200, "application/json", {}, Answer::Kind::Close}
                                       << QStringLiteral("Cannot reach the server. Check your connection and try again.");
}

void ServerScreensTest::failedLoadShowsWhyAndAnEmptyList()
{
    QFETCH(Answer, answer);
    QFETCH(QString, bar);
    Client client;
    // Set before the screen opens, because opening it sends the request.
    client.backend.answerWith(answer);
    client.signIn();
    ServersScreen *screen = client.openServers();
    QTRY_VERIFY(!screen->isLoading());
    // Comparing the whole list also makes sure that the failure is reported once and not repeated.
    QCOMPARE(client.bars, QStringList{bar});
    QVERIFY(screen->noServersFound());
    QCOMPARE(screen->rows().rowCount(), 0);
    // Nothing was loaded: the arrow leads back to the stored service.
    screen->back();
    QCOMPARE(client.services.navigation.top()->kind(), Screen::Kind::ServiceDetail);
    QCOMPARE(client.services.navigation.top()->argument(), QVariant::fromValue<qint64>(57));
}

// The text is searched for, without regard to case, in the location's name and in the names and
// IPv4 addresses of its servers. A hit in any of them keeps the location, and the order of the
// list does not change.
void ServerScreensTest::searchFindsLocations_data()
{
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QStringList>("titles");

    const QStringList all{"Germany", "France", "4711", "Nowhere"};
    QTest::newRow("empty: all") << QString() << all;
    QTest::newRow("group name in capitals") << "GERMANY" << QStringList{"Germany"};
    QTest::newRow("server name, mixed case") << "fRaNkF" << QStringList{"Germany"};
    // Finds France through server 12, whose address is 127.0.0.13.
    QTest::newRow("IPv4 text") << "0.0.13" << QStringList{"France"};
    QTest::newRow("group name that is a number") << "471" << QStringList{"4711"};
    QTest::newRow("server name that is a number") << "805" << QStringList{"4711"};
    // A number is searched as its decimal text: 127001 contains "12700".
    QTest::newRow("IPv4 that is a number") << "12700" << QStringList{"4711"};
    // "Germany" and "France" both contain it, and the two locations keep their order from the full
    // list. "Nowhere" does not contain it.
    QTest::newRow("a letter in several") << "an" << QStringList{"Germany", "France"};
    // Nowhere's server has null for its name and its address. Such values are skipped, not turned
    // into the word "null".
    QTest::newRow("null is not the text null") << "null" << QStringList();
    QTest::newRow("no match") << "xyz" << QStringList();
}

void ServerScreensTest::searchFindsLocations()
{
    QFETCH(QString, searchText);
    QFETCH(QStringList, titles);
    // Four locations of one server each. with() replaces single values; for the third the calls
    // are nested, so that the name of the location, the name of the server and the address are all
    // numbers.
    Client client({with(server(11, 1, "Germany"), "server_name", "Frankfurt"),
                   with(server(12, 2, "France"), "server_name", "Paris"),
                   with(with(with(server(13, 3, "x"), "server_group_name", 4711), "server_name", 805), "server_ipv4",
                        127001),
                   with(with(server(14, 4, "Nowhere"), "server_name", QJsonValue::Null), "server_ipv4",
                        QJsonValue::Null)});
    client.signIn();
    ServersScreen *screen = client.openServers();
    QTRY_VERIFY(!screen->isLoading());

    // The filter works on the servers already loaded, so its result can be compared right after
    // the call.
    screen->setSearchText(searchText);
    QCOMPARE(ServerScreensFixture::titles(*screen), titles);
    QCOMPARE(screen->noServersFound(), titles.isEmpty());
    // Emptying the box shows every location again.
    screen->setSearchText(QString());
    QCOMPARE(ServerScreensFixture::titles(*screen).size(), 4);
}

// A row reads "Disconnect" only if a connection is recorded as 1 and the stored server is the one
// that the row stands for.
void ServerScreensTest::buttonLabels_data()
{
    QTest::addColumn<Screen::Kind>("screen");
    QTest::addColumn<QVariant>("isConnected"); // invalid: absent
    QTest::addColumn<QVariant>("serverId");
    QTest::addColumn<QStringList>("buttons");

    const auto servers = Screen::Kind::Servers;
    const auto list = Screen::Kind::ServerList;
    const QVariant none;
    // Rows of the servers screen: Alpha (three servers), Beta (one).
    QTest::newRow("servers: connected to the one server of Beta")
        << servers << QVariant(1) << QVariant(12) << QStringList{connectText, disconnectText};
    // Server 13 belongs to Alpha, yet Alpha's row reads "Connect": a location of three servers
    // does not stand for any one of them, and pressing it opens the list.
    QTest::newRow("servers: connected to a server of Alpha")
        << servers << QVariant(1) << QVariant(13) << QStringList{connectText, connectText};
    // A stored 0 and an absent key give the same labels, though they differ once a button is
    // pressed.
    QTest::newRow("servers: 0 recorded") << servers << QVariant(0) << QVariant(12)
                                         << QStringList{connectText, connectText};
    QTest::newRow("servers: nothing recorded") << servers << none << QVariant(12)
                                               << QStringList{connectText, connectText};
    QTest::newRow("servers: connected, no server stored")
        << servers << QVariant(1) << none << QStringList{connectText, connectText};
    // Rows of the list screen: Alpha's servers 11, 13, 14.
    QTest::newRow("list: connected to the second") << list << QVariant(1) << QVariant(13)
                                                   << QStringList{connectText, disconnectText, connectText};
    QTest::newRow("list: 0 recorded") << list << QVariant(0) << QVariant(13)
                                      << QStringList{connectText, connectText, connectText};
    // Server 12 is in Beta, so none of the rows of Alpha's list matches it.
    QTest::newRow("list: connected to another location")
        << list << QVariant(1) << QVariant(12) << QStringList{connectText, connectText, connectText};
    QTest::newRow("list: connected, no server stored")
        << list << QVariant(1) << none << QStringList{connectText, connectText, connectText};
}

void ServerScreensTest::buttonLabels()
{
    QFETCH(Screen::Kind, screen);
    QFETCH(QVariant, isConnected);
    QFETCH(QVariant, serverId);
    QFETCH(QStringList, buttons);
    Client client(alphaAndBeta());
    // Written before the screen opens, since the labels depend on these keys. An invalid column
    // leaves its key out.
    client.signIn([&](SessionStore &store) {
        storeOptional(store, SessionKey::isConnected, isConnected);
        storeOptional(store, SessionKey::serverId, serverId);
    });
    ServerChoiceScreen *opened = openLoaded(client, screen);
    QVERIFY(opened);
    QCOMPARE(buttonTexts(*opened), buttons);
}

void ServerScreensTest::flags_data()
{
    // The two screens differ only in the image. The servers screen is expected to leave it empty
    // in every row, the list screen shows the "no location" picture when the flag is not a text.
    QTest::addColumn<QJsonValue>("flag"); // undefined: no flag key
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("listImage");

    const QString noLocation = QStringLiteral("qrc:/assets/nolocation.png");
    // An address without a scheme gets "https:" in front of it.
    QTest::newRow("an address") << QJsonValue("//127.0.0.1:9/flags/de.svg")
                                << QStringLiteral("https://127.0.0.1:9/flags/de.svg") << QString();
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QString() << noLocation;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString() << noLocation;
    // A number is not converted to an address; it counts as no flag at all.
    QTest::newRow("a number") << QJsonValue(5) << QString() << noLocation;
    // A text, though empty: the list shows its neutral placeholder, as while a flag loads.
    QTest::newRow("empty text") << QJsonValue("") << QString() << QString();
}

void ServerScreensTest::flags()
{
    QFETCH(QJsonValue, flag);
    QFETCH(QString, address);
    QFETCH(QString, listImage);
    const QJsonArray servers{with(server(11, 1, "Alpha"), "flag", flag)};
    Client client(servers);
    client.signIn();
    ServersScreen *locations = client.openServers();
    QTRY_VERIFY(!locations->isLoading());
    QCOMPARE(locations->rows().rows().first().flag, address);
    QCOMPARE(locations->rows().rows().first().image, QString());

    // Opened over the same server, so both screens have to agree on the address.
    ServerListScreen *list = client.openServerList(servers, 1);
    QTRY_COMPARE(list->rows().rowCount(), 1);
    QCOMPARE(list->rows().rows().first().flag, address);
    QCOMPARE(list->rows().rows().first().image, listImage);
}

// Each row describes a press and everything it must leave behind: the screen on top, the stored
// keys and the labels. What matters is whether the key isConnected exists, whether the pressed
// server is the stored one, whether "OK" is chosen and whether pkill can start.
void ServerScreensTest::rowButton_data()
{
    QTest::addColumn<Screen::Kind>("screen");
    QTest::addColumn<QVariant>("isConnected"); // invalid: absent, no dialog
    QTest::addColumn<qint64>("storedServer");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("confirm");  // "OK", else "Cancel"
    QTest::addColumn<bool>("killStarts"); // false: no pkill on the search path
    QTest::addColumn<bool>("stops");
    QTest::addColumn<Screen::Kind>("top");
    QTest::addColumn<QVariant>("isConnectedAfter");
    QTest::addColumn<qint64>("serverIdAfter");
    QTest::addColumn<QStringList>("buttonsAfter");

    const auto servers = Screen::Kind::Servers;
    const auto list = Screen::Kind::ServerList;
    const auto connection = Screen::Kind::ServiceDetail;
    const QVariant absent;
    const QStringList connectBoth{connectText, connectText};
    const QStringList connectAll{connectText, connectText, connectText};
    // Alpha's list while connected to server 13, its second row.
    const QStringList secondDisconnects{connectText, disconnectText, connectText};

    // The servers screen, row 1: Beta, whose one server is 12.
    QTest::newRow("servers: nothing recorded, chosen at once")
        << servers << absent << qint64(12) << 1 << true << true << false << connection << QVariant(0) << qint64(12)
        << connectBoth;
    QTest::newRow("servers: Cancel") << servers << QVariant(1) << qint64(12) << 1 << false << true << false << servers
                                     << QVariant(1) << qint64(12) << QStringList{connectText, disconnectText};
    // The pressed server is the stored one, so "OK" means disconnect. The key isConnected is
    // removed, not set to 0, the stored server stays, and no other screen opens.
    QTest::newRow("servers: OK on the connected location stops it here")
        << servers << QVariant(1) << qint64(12) << 1 << true << true << true << servers << absent << qint64(12)
        << connectBoth;
    // If the stop fails nothing may change: the connection stays recorded and the button goes on
    // offering to disconnect.
    QTest::newRow("servers: OK, the stop cannot start")
        << servers << QVariant(1) << qint64(12) << 1 << true << false << false << servers << QVariant(1)
        << qint64(12) << QStringList{connectText, disconnectText};
    // Server 11 is connected and 12 is chosen. This screen does not stop the tunnel itself; it
    // stores 0 and server 12 and leaves the rest to the connection screen. The list screen does
    // stop it first.
    QTest::newRow("servers: OK while connected elsewhere hands over")
        << servers << QVariant(1) << qint64(11) << 1 << true << true << false << connection << QVariant(0)
        << qint64(12) << connectBoth;
    // With 0 recorded there is no connection to end, so the choice is handed over even though 12
    // is the stored server. The dialog still appears, because the key exists.
    QTest::newRow("servers: OK with 0 recorded hands over")
        << servers << QVariant(0) << qint64(12) << 1 << true << true << false << connection << QVariant(0)
        << qint64(12) << connectBoth;

    // The list screen of Alpha: servers 11, 13, 14.
    QTest::newRow("list: nothing recorded, chosen at once")
        << list << absent << qint64(13) << 2 << true << true << false << connection << QVariant(0) << qint64(14)
        << connectAll;
    QTest::newRow("list: Cancel") << list << QVariant(1) << qint64(13) << 1 << false << true << false << list
                                  << QVariant(1) << qint64(13) << secondDisconnects;
    QTest::newRow("list: OK on the connected server stops it, stays")
        << list << QVariant(1) << qint64(13) << 1 << true << true << true << list << absent << qint64(13)
        << connectAll;
    // Unlike the servers screen, the list stops the running tunnel itself before it hands over.
    // Its labels are back to "Connect" because of that stop.
    QTest::newRow("list: OK on another server stops, then hands over")
        << list << QVariant(1) << qint64(13) << 2 << true << true << true << connection << QVariant(0) << qint64(14)
        << connectAll;
    // Here a failed stop does not hold up the choice. The labels stay as they were, since only a
    // stop that worked changes them, although the stored value is 0 by now.
    QTest::newRow("list: the stop cannot start, still hands over")
        << list << QVariant(1) << qint64(13) << 2 << true << false << false << connection << QVariant(0)
        << qint64(14) << secondDisconnects;
    // The list goes by the stored server alone: pressing it means stop, even with 0 recorded. The
    // servers screen hands over in the same situation.
    QTest::newRow("list: 0 recorded, the stored server: stops, stays")
        << list << QVariant(0) << qint64(13) << 1 << true << true << true << list << absent << qint64(13)
        << connectAll;
}

void ServerScreensTest::rowButton()
{
    QFETCH(Screen::Kind, screen);
    QFETCH(QVariant, isConnected);
    QFETCH(qint64, storedServer);
    QFETCH(int, row);
    QFETCH(bool, confirm);
    QFETCH(bool, killStarts);
    QFETCH(bool, stops);
    QFETCH(Screen::Kind, top);
    QFETCH(QVariant, isConnectedAfter);
    QFETCH(qint64, serverIdAfter);
    QFETCH(QStringList, buttonsAfter);

    Client client(alphaAndBeta());
    // The connection screen's own load (it asks with Accept) is left unanswered,
    // so that its switch cannot stop the tunnel in this screen's place.
    const Answer locations = detail(alphaAndBeta());
    // The answer is captured by value because the handler belongs to the client, which is declared
    // earlier and so outlives this local variable.
    client.backend.answerWith([locations](const ScriptedHttpServer::Request &request) {
        return request.hasHeader("Accept") ? Answer{200, {}, {}, Answer::Kind::Silence} : locations;
    });
    client.signIn([&](SessionStore &store) {
        storeOptional(store, SessionKey::isConnected, isConnected);
        store.set(SessionKey::serverId, storedServer);
    });
    StandInTunnel tunnel;
    // Makes sure there is a process to stop; without one the later check that it ended would mean
    // nothing.
    QVERIFY(tunnel.runs());
    ServerChoiceScreen *pressed = openLoaded(client, screen);
    QVERIFY(pressed);
    NavigationHistory &navigation = client.services.navigation;
    // Taken after the screen has loaded and before the press, as the base for the checks of the
    // history at the end.
    const int depth = navigation.depth();
    ConsoleCapture console;

    pressed->pressRow(row);
    // The question is asked whenever the key exists, whatever its value. Without it the server is
    // chosen at once, and the confirm column has no effect.
    if (isConnected.isValid()) {
        QTRY_VERIFY(navigation.top()->isDialog());
        auto *dialog = qobject_cast<ConfirmationDialog *>(navigation.top());
        QCOMPARE(dialog->title(), QStringLiteral("Disconnect VPN"));
        QCOMPARE(dialog->message(), QString::fromLatin1(screen == Screen::Kind::Servers
                                                            ? ServersScreen::disconnectQuestion
                                                            : ServerListScreen::disconnectQuestion));
        QCOMPARE(dialog->cancelText(), QStringLiteral("Cancel"));
        QCOMPARE(dialog->confirmText(), QStringLiteral("OK"));
        // Set only now, after the tunnel has started, and left in place for the rest of the test,
        // since the stop may start later than confirm() returns. cleanup() restores it.
        if (!killStarts)
            qputenv("PATH", QFile::encodeName(m_emptyFolder.path()));
        confirm ? dialog->confirm() : dialog->cancel();
    }
    // The connection screen shows messages of its own; this screen's is the stop's.
    QTRY_VERIFY(navigation.top()->kind() == top && client.bars.contains(disconnected) == stops
                && (killStarts || console.contains(failedStop)));
    // The wait above only asks whether the message is there; this makes sure it was shown exactly
    // once.
    QCOMPARE(client.bars.count(disconnected), stops ? 1 : 0);

    // Counts stops that really started, so a row without pkill expects 0 even though one was
    // attempted.
    QCOMPARE(client.services.client.openVpn().killsStarted(), quint64(stops ? 1 : 0));
    if (stops)
        QTRY_VERIFY(!tunnel.runs());
    else
        QVERIFY(tunnel.runs());
    // An empty optional means the key is absent, so a removed key and a stored 0 are told apart
    // here.
    QCOMPARE(client.stored(SessionKey::isConnected), optionalOf(isConnectedAfter));
    QCOMPARE(client.stored(SessionKey::serverId), std::optional<qint64>(serverIdAfter));
    const bool handedOver = top == Screen::Kind::ServiceDetail;
    // The mark is written only together with a handover. A cancelled choice, or a stop that stays
    // on this screen, must not leave it behind.
    QCOMPARE(client.stored(SessionKey::clickFromServer), handedOver ? std::optional<qint64>(1) : std::nullopt);
    // The pointer is still good after a handover, because the connection screen opens above this
    // one and does not replace it.
    QCOMPARE(buttonTexts(*pressed), buttonsAfter);
    // The connection screen opens on top of the screen that chose, for the service.
    QCOMPARE(navigation.depth(), depth + (handedOver ? 1 : 0));
    QCOMPARE(navigation.at(depth - 1), pressed);
    if (handedOver)
        QCOMPARE(navigation.top()->argument(), QVariant::fromValue<qint64>(57));
}

void ServerScreensTest::backArrows()
{
    Client client(alphaAndBeta());
    // The backend takes the request and never answers, which holds the first screen in its loading
    // state.
    client.backend.answerWith(Answer{200, {}, {}, Answer::Kind::Silence});
    client.signIn();
    NavigationHistory &navigation = client.services.navigation;

    // While loading the servers screen has no way back.
    ServersScreen *servers = client.openServers();
    const int depth = navigation.depth();
    // The request has to reach the silent backend before the answer is changed below. Otherwise
    // this first screen could be answered too and finish loading.
    QTRY_COMPARE(client.backend.requests().size(), 1);
    servers->back();
    QCOMPARE(navigation.top(), servers);

    // Once loaded it gives its place to a new connection screen of the service.
    client.backend.answerWith(detail(alphaAndBeta()));
    // This second screen lies above the first, which is still loading. The depth is now one more
    // than before and stays so after back(), because the connection screen replaces the second
    // one.
    servers = client.openServers();
    QTRY_VERIFY(!servers->isLoading());
    servers->back();
    QCOMPARE(navigation.depth(), depth + 1);
    QCOMPARE(navigation.top()->kind(), Screen::Kind::ServiceDetail);
    QCOMPARE(navigation.top()->argument(), QVariant::fromValue<qint64>(57));

    // The list screen opens a new servers screen on top and stays beneath it.
    ServerListScreen *list = client.openServerList(alphaAndBeta(), 1);
    list->back();
    QCOMPARE(navigation.top()->kind(), Screen::Kind::Servers);
    // One below the top: the list was covered and not removed.
    QCOMPARE(navigation.at(navigation.depth() - 2), list);
}

void ServerScreensTest::malformedServersStayReadable()
{
    const QJsonObject oslo{{"city", "Oslo"}};
    // Eight entries, of which the text and the null are not objects and are dropped. The other six
    // each have one odd value and must still appear, in their order.
    const QJsonArray servers{
        with(server(11, 1, "Missing id"), "server_group_id", QJsonValue::Undefined),
        "not a server",
        QJsonValue::Null,
        server(12, oslo, "Oslo"),
        with(with(server(13, 3, "x"), "server_group_name", 42), "server_ip", 127),
        with(server(14, 4, "Null flag"), "flag", QJsonValue::Null),
        with(server(15, 5, "Text id"), "id", "15"),
        with(server(16, 6, "List name"), "server_group_name", QJsonArray{1, "b"}),
    };
    Client client(servers);
    client.signIn();
    ServersScreen *screen = client.openServers();
    QTRY_VERIFY(!screen->isLoading());
    // Names that are not texts are written out: the number 42 as its digits, the array as compact
    // JSON.
    QCOMPARE(ServerScreensFixture::titles(*screen),
             QStringList({"Missing id", "Oslo", "42", "Null flag", "Text id", R"([1,"b"])"}));
    // Row 2 is server 13, whose server_ip is the number 127. It is taken as text and not dropped.
    QCOMPARE(screen->rows().rows().at(2).probeAddress, QStringLiteral("127"));
    QCOMPARE(screen->rows().rows().at(3).flag, QString());

    // A server whose id is not a number cannot be chosen, and says so.
    screen->pressRow(4);
    QTRY_COMPARE(client.bars, QStringList{QString::fromLatin1(ServerChoiceScreen::unusableServerMessage)});
    QCOMPARE(client.services.navigation.top(), screen);
    QVERIFY(!client.stored(SessionKey::clickFromServer));

    // A location whose id is an object is listed by that object.
    ServerListScreen *list = client.openServerList(screen->servers(), oslo);
    QTRY_COMPARE(ServerScreensFixture::titles(*list), QStringList{"Server 12"});
}

void ServerScreensTest::tenThousandServers()
{
    QJsonArray servers;
    // Integer division puts four ids in a row into one location: 0 to 3 into location 0, and 9996
    // to 9999 into 2499. That makes 2500 locations of 4 servers.
    for (int id = 0; id < 10000; ++id)
        servers.append(server(id, id / 4, QStringLiteral("Location %1").arg(id / 4)));
    Client client(servers);
    client.signIn();
    ServersScreen *screen = client.openServers();
    // Allows 20 seconds, more than the usual limit of the macro, because ten thousand servers have
    // to be sent, parsed and grouped.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 20000);
    QCOMPARE(screen->rows().rowCount(), 2500);
    QCOMPARE(screen->rows().rows().last().subtitle, QStringLiteral("4 Locations"));

    // Only one server name contains this text, and 9998 / 4 is 2499. The lower-case "s" also
    // matches "Server".
    screen->setSearchText(QStringLiteral("server 9998"));
    QCOMPARE(ServerScreensFixture::titles(*screen), QStringList{"Location 2499"});
    // The row number counts the rows now shown, so 0 is Location 2499 and not the first location
    // loaded.
    screen->pressRow(0);
    auto *list = qobject_cast<ServerListScreen *>(client.services.navigation.top());
    QVERIFY(list);
    // The search narrows the locations, not their content: all four servers are listed, not just
    // the one that was found.
    QTRY_COMPARE(list->rows().rowCount(), 4);
}

// Calls initTestCase() once before everything else, so the saved path is known before the first
// cleanup() puts it back.
QTEST_MAIN(ServerScreensTest)
#include "tst_serverscreens.moc"
