/*
 * Runs the services screen against a scripted HTTP server and checks what it lists, stores, opens
 * and reports. Fixture joins the server to the client's services and stores a token; open() then
 * pushes the screen, which is normally loading by the time the call returns. Answers arrive
 * through the event loop, so the tests poll first and then look at the screen, the session store,
 * the message bar and the navigation history. Many tests seed a server id of 12 as a marker:
 * pressing a row removes it, while listing, failing and the single-service shortcut leave it
 * alone. The last test draws the real view in a window and clicks on it.
 */
#include "scriptedhttpserver.h"
#include "testsupport.h"

#include "screens/vpn/vpnscreen.h"
#include "ui/stackmirror.h"

#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using Answer = ScriptedHttpServer::Answer;
// Lets a test table carry an Answer in a column. It stands outside the unnamed namespace because
// the macro specialises a Qt template.
Q_DECLARE_METATYPE(Answer)

namespace {

// Used twice: it must arrive in the Authorization header, and it must not turn up in a message
// shown to the user.
const QString token = QStringLiteral("t0k3n-for-services");

QByteArray service(int id, const char *status, const char *title)
{
    // Each arg() call fills the lowest markers still left, so the order of the calls matters. The
    // due day is id % 28 + 1, padded to two digits: id 31 gives 31 % 28 + 1 = 4, hence
    // "2025-03-04". Status and title go in unescaped, so they must not contain quotes or percent
    // markers.
    return QStringLiteral(R"({"id":%1,"status":"%2","products":{"title":"%3"},"next_due_date":"2025-03-%4"})")
        .arg(id)
        .arg(QLatin1String(status), QLatin1String(title))
        .arg(id % 28 + 1, 2, 10, QLatin1Char('0'))
        .toUtf8();
}

Answer servicesAnswer(const QList<QByteArray> &entries)
{
    // The entries are joined as raw text, so a test can pass fragments that are not objects, such
    // as 1 or null. An empty list yields "data":[].
    return ScriptedHttpServer::json(R"({"success":true,"services":{"data":[)" + entries.join(',') + "]}}");
}

QJsonObject jsonObject(const QByteArray &text)
{
    // Text that does not parse gives an empty object, not an error, so a typo in a test's JSON
    // shows up only as a failed comparison.
    return QJsonDocument::fromJson(text).object();
}

// The screen beneath the services screen.
class StandInScreen : public Screen
{
public:
    explicit StandInScreen(AppContext &context) : Screen(Kind::Setting, context) {}
    QUrl viewUrl() const override { return {}; }
};

// A scripted backend and the client's services pointed at it, with a signed-in
// session already stored.
struct Fixture
{
    // In `configuration`, {api} stands for the scripted backend's API address.
    explicit Fixture(const Answer &answer, const std::function<void(SessionStore &)> &seed = {},
                     QByteArray configuration = "BASEURL=https://127.0.0.1:9\nBASEURL_API={api}\n")
        : services(nullptr, configuration.replace("{api}", backend.baseUrl() + "/api"))
    {
        // The answer is scripted before any screen exists, so the first request already finds it.
        backend.answerWith(answer);
        services.seed([&](SessionStore &store) {
            // The token goes in before the test's own seed runs, so a seed could still replace it.
            store.set(SessionKey::accessToken, token);
            // Calling an empty std::function throws, and the default argument is an empty one.
            if (seed)
                seed(store);
        });
    }

    // Gives back() and pop() a screen to return to. The history then has depth 2 with the services
    // screen on top.
    VpnScreen *openOnTopOfAnother()
    {
        services.navigation.push(std::make_unique<StandInScreen>(services.context));
        return open();
    }

    VpnScreen *open()
    {
        auto screen = std::make_unique<VpnScreen>(services.context);
        // The raw pointer is taken before the move, after which the history owns the screen. It
        // may be used only while the screen is still in the history.
        VpnScreen *opened = screen.get();
        services.navigation.push(std::move(screen));
        return opened;
    }

    // The result is empty when the key is not stored. Tests that write !f.stored(key) therefore
    // ask whether the key is there; a stored 0 would count as present.
    template<typename T>
    std::optional<T> stored(SessionKeyOf<T> key)
    {
        return services.session.value(key);
    }

    // Must stay above services: members are built in the order they are declared, and the
    // constructor needs the server's address to fill in the configuration.
    ScriptedHttpServer backend;
    TestServices services;
};

QStringList productTitles(const QList<QJsonObject> &entries)
{
    QStringList titles;
    // An entry without a product or title adds an empty string and is not skipped, so the result
    // always has as many items as the entries.
    for (const QJsonObject &entry : entries)
        titles.append(entry.value(QLatin1String("products")).toObject().value(QLatin1String("title")).toString());
    return titles;
}

void storeServerId(SessionStore &store)
{
    store.set(SessionKey::serverId, 12);
}

} // namespace

class VpnScreenTest : public QObject
{
    Q_OBJECT

private slots:
    // Only the exact text "active" counts; "Active" and " active" are left out. Every row expects
    // either no title or at least two, because exactly one active service would open at once and
    // never be listed.
    void listsTheActiveServices_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QStringList>("titles");

        const QByteArray alpha = service(31, "active", "Alpha");
        const QByteArray delta = service(34, "active", "Delta");
        QTest::newRow("none active") << servicesAnswer({service(1, "Cancelled", "Old"), service(2, "Active", "Cap"),
                                                        service(3, "suspended", "Paused")})
                                     << QStringList();
        QTest::newRow("empty list") << servicesAnswer({}) << QStringList();
        QTest::newRow("two active among others")
            << servicesAnswer({alpha, service(32, "Suspended", "Beta"), service(33, "Active", "Gamma"), delta})
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("Delta")};
        QTest::newRow("status with blanks is not active")
            << servicesAnswer({alpha, service(35, " active", "Padded"), delta})
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("Delta")};
        // A successful answer without a usable list counts as "no services", not as a failure: the
        // test expects no message for this row and the next two.
        QTest::newRow("no services") << ScriptedHttpServer::json(R"({"success":true})") << QStringList();
        QTest::newRow("services not an object")
            << ScriptedHttpServer::json(R"({"success":true,"services":[)" + alpha + "]}") << QStringList();
        QTest::newRow("data not an array")
            << ScriptedHttpServer::json(R"({"success":true,"services":{"data":)" + alpha + "}}") << QStringList();
        QTest::newRow("elements that are not objects skipped")
            << servicesAnswer({"1", R"("active")", "null", "[]", alpha, delta})
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("Delta")};
        QTest::newRow("status of another type skipped")
            << servicesAnswer({alpha, R"({"id":36,"status":1,"products":{"title":"Numbered"}})",
                               R"({"id":37,"status":true,"products":{"title":"Flagged"}})", delta})
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("Delta")};
        // Only the status decides; an id that cannot be opened still makes a row.
        QTest::newRow("active with an id as text beside one more")
            << servicesAnswer({R"({"id":"10","status":"active","products":{"title":"Text id"}})", alpha})
            << QStringList{QStringLiteral("Text id"), QStringLiteral("Alpha")};
        QTest::newRow("active without an integer id kept")
            << servicesAnswer({R"({"id":38.5,"status":"active","products":{"title":"Fraction id"}})",
                               R"({"status":"active","products":{"title":"No id"}})", alpha, delta})
            << QStringList{QStringLiteral("Fraction id"), QStringLiteral("No id"), QStringLiteral("Alpha"),
                           QStringLiteral("Delta")};
    }

    void listsTheActiveServices()
    {
        QFETCH(Answer, answer);
        QFETCH(QStringList, titles);

        Fixture f(answer, storeServerId);
        VpnScreen *screen = f.open();
        // Checked before the event loop runs again, so the answer cannot have been handled yet.
        QVERIFY(screen->isLoading());

        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(productTitles(screen->entries()), titles);
        // The title appears from two services upwards. With none it stays empty.
        QCOMPARE(screen->title(), titles.size() >= 2 ? QStringLiteral("My Services") : QString());
        // Polled, so the count may reach the store a little after loading has ended. Zero is
        // stored as well: an empty list gives 0, not a missing key.
        QTRY_COMPARE(f.stored(SessionKey::numberOfServices), std::optional<qint64>(titles.size()));
        QCOMPARE(f.services.navigation.depth(), 1);
        QVERIFY(!f.services.messageBar.isShown());
        // Showing the list chooses nothing: the old server id stays and no service id is written.
        QCOMPARE(f.stored(SessionKey::serverId), std::optional<qint64>(12));
        QVERIFY(!f.stored(SessionKey::serviceId));

        const QVariantList rows = screen->rows();
        QCOMPARE(rows.size(), titles.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QVariantMap row = rows.at(i).toMap();
            // rows() and entries() share their indexes. openService() relies on the same
            // numbering, since it takes a row and opens that entry.
            const QJsonObject entry = screen->entries().at(i);
            QCOMPARE(row.value(QStringLiteral("productTitle")).toString(), titles.at(i));
            QCOMPARE(row.value(QStringLiteral("dueText")).toString(),
                     QStringLiteral("Due on ") + entry.value(QLatin1String("next_due_date")).toString());
            QCOMPARE(row.value(QStringLiteral("statusText")).toString(), QStringLiteral("Active"));
        }

        // One visit to the screen makes exactly one request.
        QCOMPARE(f.backend.requests().size(), 1);
        const ScriptedHttpServer::Request request = f.backend.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/api/services"));
        QCOMPARE(request.header("Authorization"), "Bearer " + token.toUtf8());
    }

    // Inactive services do not count towards the single one: three entries of which one is
    // "active" still take the shortcut.
    void aSingleActiveServiceOpensAtOnce_data()
    {
        QTest::addColumn<Answer>("answer");

        const QByteArray home = service(57, "active", "Home");
        QTest::newRow("one active among inactive")
            << servicesAnswer({service(7, "Expired", "Old"), home, service(8, "Terminated", "Gone")});
        QTest::newRow("one active beside 'Active'") << servicesAnswer({home, service(9, "Active", "Capital")});
    }

    void aSingleActiveServiceOpensAtOnce()
    {
        QFETCH(Answer, answer);

        Fixture f(answer, storeServerId);
        VpnScreen *screen = f.open();

        QTRY_COMPARE(f.services.navigation.depth(), 2);
        Screen *opened = f.services.navigation.top();
        QCOMPARE(opened->kind(), Screen::Kind::ServiceDetail);
        // The detail screen receives the whole entry as the server sent it, not just the id.
        QCOMPARE(opened->argument().value<QJsonObject>(), jsonObject(service(57, "active", "Home")));
        // The id is a number in the answer but is stored as text. This and the next two values are
        // read without polling, so they must be in place once the second screen is seen.
        QCOMPARE(f.stored(SessionKey::serviceId), std::optional(QStringLiteral("57")));
        QCOMPARE(f.stored(SessionKey::numberOfServices), std::optional<qint64>(1));
        QCOMPARE(f.stored(SessionKey::serverId), std::optional<qint64>(12));

        // The services screen stays beneath as it was: loading, no rows, no title.
        QCOMPARE(f.services.navigation.at(0), screen);
        // The shortcut leaves the loading state on, so a wait for isLoading() to turn false would
        // time out on this path.
        QVERIFY(screen->isLoading());
        QVERIFY(screen->entries().isEmpty());
        QCOMPARE(screen->title(), QString());
    }

    // With two entries the valid rows are 0 and 1, so 2 and -1 test both sides of the range.
    void opensTheServiceOfARow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("serviceId"); // empty: nothing opens

        QTest::newRow("first row") << 0 << 1 << QStringLiteral("31");
        QTest::newRow("second row") << 1 << 1 << QStringLiteral("32");
        QTest::newRow("pressed twice opens once") << 1 << 2 << QStringLiteral("32");
        QTest::newRow("no such row") << 2 << 1 << QString();
        QTest::newRow("negative row") << -1 << 1 << QString();
    }

    void opensTheServiceOfARow()
    {
        QFETCH(int, row);
        QFETCH(int, presses);
        QFETCH(QString, serviceId);

        // Two active services keep the shortcut out of the way, so only openService() can open
        // something.
        Fixture f(servicesAnswer({service(31, "active", "Alpha"), service(32, "active", "Beta")}), storeServerId);
        VpnScreen *screen = f.open();
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->entries().size(), 2);

        // No events are handled between the presses, so the second one comes before anything the
        // first has queued can run.
        for (int i = 0; i < presses; ++i)
            screen->openService(row);

        if (serviceId.isEmpty()) {
            // Gives a wrongly queued opening time to show itself. Without the wait the checks
            // below could pass too early.
            QTest::qWait(50);
            QCOMPARE(f.services.navigation.depth(), 1);
            QCOMPARE(f.stored(SessionKey::serverId), std::optional<qint64>(12));
            QVERIFY(!f.stored(SessionKey::serviceId));
            return;
        }
        QTRY_COMPARE(f.services.navigation.depth(), 2);
        QTest::qWait(50); // a second press would have opened its screen by now
        QCOMPARE(f.services.navigation.depth(), 2);
        Screen *opened = f.services.navigation.top();
        QCOMPARE(opened->kind(), Screen::Kind::ServiceDetail);
        QCOMPARE(opened->argument().value<QJsonObject>(), screen->entries().at(row));
        // Choosing a service by hand drops the server id that was stored before it, unlike the
        // single-service shortcut, which keeps it.
        QVERIFY(!f.stored(SessionKey::serverId));
        QCOMPARE(f.stored(SessionKey::serviceId), std::optional(serviceId));
        QCOMPARE(f.services.navigation.at(0), screen);
    }

    void aServiceWithoutAnIntegerIdIsNotOpened_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("onlyService"); // true: the single-service shortcut; false: pressing its row

        // None of these ids can be read as a 64-bit integer: one is text, one has a fraction, one
        // is missing, and 1e20 lies above the largest value, about 9.22e18.
        const QList<std::pair<const char *, QByteArray>> entries{
            {"id as text", R"({"id":"10","status":"active","products":{"title":"Text id"}})"},
            {"fractional id", R"({"id":38.5,"status":"active","products":{"title":"Fraction id"}})"},
            {"id beyond 64 bits", R"({"id":1e20,"status":"active","products":{"title":"Huge id"}})"},
            {"no id", R"({"status":"active","products":{"title":"No id"}})"},
        };
        // Each entry is tried both ways a service can open, which makes eight rows from four
        // entries.
        for (const auto &[name, entry] : entries) {
            QTest::addRow("%s, only service", name) << entry << true;
            QTest::addRow("%s, pressed row", name) << entry << false;
        }
    }

    void aServiceWithoutAnIntegerIdIsNotOpened()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, onlyService);

        // The second service turns the shortcut off. The entry under test comes first and the
        // order is kept, so it is row 0.
        Fixture f(servicesAnswer(onlyService ? QList<QByteArray>{entry}
                                             : QList<QByteArray>{entry, service(31, "active", "Alpha")}),
                  storeServerId);
        VpnScreen *screen = f.open();
        // Loading ends even when the entry is the only service. With a usable id the same path
        // would stay loading and open the detail screen.
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->entries().first(), jsonObject(entry));
        if (onlyService) {
            QCOMPARE(screen->entries().size(), 1);
            // The failed shortcut shows the single row but stores no count, whereas the list of
            // two below stores its count as usual.
            QVERIFY(!f.stored(SessionKey::numberOfServices));
        } else {
            // Loading such an entry in a list raises no message; only the press on its row does.
            QVERIFY(!f.services.messageBar.isShown());
            QTRY_COMPARE(f.stored(SessionKey::numberOfServices), std::optional<qint64>(2));
            screen->openService(0);
        }

        QVERIFY(f.services.messageBar.isShown());
        QCOMPARE(f.services.messageBar.text(), QString::fromLatin1(VpnScreen::unusableServiceMessage));
        QTest::qWait(50);
        QCOMPARE(f.services.navigation.depth(), 1);
        QVERIFY(!f.stored(SessionKey::serviceId));
        // The id is rejected before the session is touched: no service id is written and the old
        // server id is still there.
        QCOMPARE(f.stored(SessionKey::serverId), std::optional<qint64>(12));
    }

    // A missing value and 0 mean the same: the arrow shows and back() closes the screen. With 1
    // the arrow is hidden and back() does nothing.
    void backArrowFollowsTheFirstSignIn_data()
    {
        QTest::addColumn<std::optional<qint64>>("firstTimeLogin");
        QTest::addColumn<bool>("closes");

        QTest::newRow("absent") << std::optional<qint64>() << true;
        QTest::newRow("0") << std::optional<qint64>(0) << true;
        QTest::newRow("1, just signed in") << std::optional<qint64>(1) << false;
    }

    void backArrowFollowsTheFirstSignIn()
    {
        QFETCH(std::optional<qint64>, firstTimeLogin);
        QFETCH(bool, closes);

        // Two services keep the screen on top. A single one would push a detail screen and upset
        // the depths checked below.
        Fixture f(servicesAnswer({service(31, "active", "Alpha"), service(32, "active", "Beta")}),
                  [&](SessionStore &store) {
                      // Nothing is stored when the optional is empty, so the first row tests a
                      // missing key and not a stored 0.
                      if (firstTimeLogin)
                          store.set(SessionKey::firstTimeLogin, *firstTimeLogin);
                  });
        VpnScreen *screen = f.openOnTopOfAnother();
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->firstSignIn(), firstTimeLogin.value_or(0));
        QCOMPARE(screen->showsBackArrow(), closes);

        screen->back();
        // Starting from depth 2, a back() that works leaves 1 with the screen beneath on top; one
        // that is ignored leaves 2.
        QCOMPARE(f.services.navigation.depth(), closes ? 1 : 2);
        QCOMPARE(f.services.navigation.top()->kind(), closes ? Screen::Kind::Setting : Screen::Kind::Vpn);
    }

    void aFailedLoadShowsAMessageAndStops_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("portClosed");
        QTest::addColumn<QString>("message"); // null: the request layer's own sentence

        const auto json = [](const QByteArray &body, int status = 200) { return ScriptedHttpServer::json(body, status); };
        const QString fallback = QString::fromLatin1(VpnScreen::loadFailedMessage);
        QTest::newRow("refused with a message") << json(R"({"success":false,"message":"Unauthenticated."})") << false
                                                << QStringLiteral("Unauthenticated.");
        // The body decides, not the HTTP status: a 401 with a JSON object is read like any other
        // refusal and its message is shown.
        QTest::newRow("401 read as an answer") << json(R"({"message":"Unauthenticated."})", 401) << false
                                               << QStringLiteral("Unauthenticated.");
        // Only a JSON true counts as success; the text "true" is treated as a refusal.
        QTest::newRow("success as text") << json(R"({"success":"true","message":"Try again later."})") << false
                                         << QStringLiteral("Try again later.");
        // In this row and the next two there is no usable text in "message", so the screen falls
        // back to its own sentence.
        QTest::newRow("no message") << json(R"({"success":false})") << false << fallback;
        QTest::newRow("message null") << json(R"({"success":false,"message":null})") << false << fallback;
        QTest::newRow("message not text") << json(R"({"success":false,"message":42})") << false << fallback;
        // From here on there is no JSON object to read, so the exact wording is left open and the
        // test only asks that some message is shown.
        QTest::newRow("body not JSON") << json("<html>Bad gateway</html>", 502) << false << QString();
        QTest::newRow("top level an array") << json(R"([{"success":true}])") << false << QString();
        QTest::newRow("connection dropped") << Answer{0, {}, {}, Answer::Kind::Close} << false << QString();
        // The scripted answer is never used in this row, because the client is pointed at a closed
        // port.
        QTest::newRow("closed port") << Answer{} << true << QString();
    }

    void aFailedLoadShowsAMessageAndStops()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, portClosed);
        QFETCH(QString, message);

        // With a closed port the placeholder is not in the text, so the fixture's replace() finds
        // nothing and the closed address stays.
        Fixture f(answer, storeServerId,
                  "BASEURL=https://127.0.0.1:9\nBASEURL_API=" + (portClosed ? closedApiBase() : "{api}") + "\n");
        VpnScreen *screen = f.open();

        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(f.services.messageBar.isShown());
        const QString shown = f.services.messageBar.text();
        // Tests for null, not for empty: a null QString is the table's sign for "any text will
        // do".
        if (message.isNull())
            QVERIFY2(!shown.isEmpty(), "a failure without an answer shows no message");
        else
            QCOMPARE(shown, message);
        QVERIFY2(!shown.contains(token), qPrintable(shown));

        QVERIFY(screen->entries().isEmpty());
        QCOMPARE(screen->title(), QString());
        QCOMPARE(f.services.navigation.depth(), 1);
        // No count is stored after a failure. A stored 0 would look like an account without
        // services.
        QVERIFY(!f.stored(SessionKey::numberOfServices));
        QVERIFY(!f.stored(SessionKey::serviceId));
        QCOMPARE(f.stored(SessionKey::serverId), std::optional<qint64>(12));
    }

    void aMissingConfigurationKeyStopsTheScreen_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QString>("key");

        QTest::newRow("no BASEURL_API") << QByteArray("BASEURL=https://127.0.0.1:9\n") << QStringLiteral("BASEURL_API");
        // The API address is there, and still nothing is asked of it.
        QTest::newRow("no BASEURL") << QByteArray("BASEURL_API={api}\n") << QStringLiteral("BASEURL");
    }

    void aMissingConfigurationKeyStopsTheScreen()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(QString, key);

        // This answer would open the detail screen and store an id and a count, so a request sent
        // by mistake would show in several of the checks below.
        Fixture f(servicesAnswer({service(57, "active", "Home")}), {}, configuration);
        VpnScreen *screen = f.open();
        // The error is there as soon as open() returns, without any event being handled.
        QCOMPARE(screen->errorText(), Configuration::missingKeyMessage(key));
        QVERIFY(!screen->isLoading());

        // Long enough for a stray request to reach the server on this machine before the list of
        // requests is checked.
        QTest::qWait(200);
        QVERIFY(f.backend.requests().isEmpty());
        QVERIFY(!screen->isLoading());
        QCOMPARE(f.services.navigation.depth(), 1);
        QVERIFY(!f.stored(SessionKey::numberOfServices));
    }

    void anAnswerAfterTheScreenClosedChangesNothing()
    {
        // This first answer only satisfies the constructor. The handler that replaces it needs the
        // finished fixture, since it pops the fixture's own history.
        Fixture f(servicesAnswer({}), storeServerId);
        // The user leaves the screen while its request is on its way.
        f.backend.answerWith([&f](const ScriptedHttpServer::Request &) {
            f.services.navigation.pop();
            return servicesAnswer({service(57, "active", "Home")});
        });
        // The returned pointer is not kept, because the handler takes the screen out of the
        // history before the answer is sent.
        f.openOnTopOfAnother();
        QTRY_COMPARE(f.backend.requests().size(), 1);
        // The request has been counted, but its answer is still to come. It holds a single active
        // service, so a screen that still listened would open the detail screen and store the id.
        QTest::qWait(100);

        QCOMPARE(f.services.navigation.depth(), 1);
        QCOMPARE(f.services.navigation.top()->kind(), Screen::Kind::Setting);
        QVERIFY(!f.stored(SessionKey::serviceId));
        QVERIFY(!f.stored(SessionKey::numberOfServices));
        QVERIFY(!f.services.messageBar.isShown());
    }

    void rowsDrawTheServicesAndOpenFromBadgeOrArrow_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("justSignedIn");

        QTest::newRow("status badge of the first row") << QStringLiteral("serviceStatus") << 0 << false;
        // This row also covers the first sign-in, where the back arrow is hidden but rows must
        // still open.
        QTest::newRow("arrow of the second row, just signed in") << QStringLiteral("serviceArrow") << 1 << true;
    }

    void rowsDrawTheServicesAndOpenFromBadgeOrArrow()
    {
        QFETCH(QString, control);
        QFETCH(int, row);
        QFETCH(bool, justSignedIn);

        // The views are made as the client makes them: by the stack mirror,
        // through an engine that serves this context.
        QQmlEngine engine;
        // Locals are destroyed in reverse order, so the engine and the window outlive the fixture
        // and the mirror declared after them.
        QQuickWindow window;
        Fixture f(servicesAnswer({service(31, "active", "Alpha"), service(32, "active", "Beta")}),
                  [&](SessionStore &store) {
                      storeServerId(store);
                      if (justSignedIn)
                          store.set(SessionKey::firstTimeLogin, 1);
                  });
        // Done before a view is created, so that its bindings find the client's objects from the
        // start.
        f.services.context.attachTo(&engine);
        StackMirror mirror(&f.services.navigation, &engine);
        // Connected before open(), or the view of the first screen would be missed. An item is
        // drawn only once it has a parent inside a window, and it is given the window's size at
        // that moment.
        connect(&mirror, &StackMirror::pushView, &window, [&window](QQuickItem *view) {
            view->setParentItem(window.contentItem());
            view->setSize(window.size());
        });
        window.resize(650, 950);
        window.show();
        // Clicks and visibility checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        VpnScreen *screen = f.open();
        // Looked up without polling: the view must exist by the time the push returns.
        QQuickItem *view = findItem(window.contentItem(), QStringLiteral("VpnScreen"));
        QVERIFY(view);
        QVERIFY(findItem(view, QStringLiteral("servicesProgress"))->isVisible());
        // The rows exist only after the answer, so this wait also marks the end of loading for the
        // checks that follow.
        QTRY_VERIFY(findItem(view, QStringLiteral("serviceRow1")));
        QVERIFY(!findItem(view, QStringLiteral("servicesProgress"))->isVisible());

        const auto text = [view](const QString &name) { return findItem(view, name)->property("text").toString(); };
        QCOMPARE(text(QStringLiteral("servicesTitle")), QStringLiteral("My Services"));
        QCOMPARE(findItem(view, QStringLiteral("backButton"))->isVisible(), !justSignedIn);
        QCOMPARE(text(QStringLiteral("serviceTitle0")), QStringLiteral("Alpha"));
        // Row 1 is the service with id 32, and 32 % 28 + 1 = 5 gives the fifth.
        QCOMPARE(text(QStringLiteral("serviceDue1")), QStringLiteral("Due on 2025-03-05"));
        QCOMPARE(text(QStringLiteral("serviceStatusText0")), QStringLiteral("Active"));
        QQuickItem *arrow = findItem(view, QStringLiteral("serviceArrow0"));
        QCOMPARE(arrow->property("source").toUrl(), QUrl(QStringLiteral("qrc:/assets/arrow.png")));
        QTRY_COMPARE(arrow->property("status").toInt(), 1); // Image.Ready: the asset exists
        QTRY_COMPARE(findItem(view, QStringLiteral("serviceLogo0"))->property("status").toInt(), 1);
        QCOMPARE(findItem(view, QStringLiteral("serviceCard0"))->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(findItem(view, QStringLiteral("serviceRow1"))->y() - findItem(view, QStringLiteral("serviceRow0"))->y(),
                 55.0 + 10.0);

        // The arrow's image has to change at once, while the card's colour is polled and may take
        // a moment to reach its final value.
        f.services.themeProvider.toggleTheme(true);
        QCOMPARE(arrow->property("source").toUrl(), QUrl(QStringLiteral("qrc:/assets/arrow_white.png")));
        QTRY_COMPARE(findItem(view, QStringLiteral("serviceCard0"))->property("color").value<QColor>(),
                     darkTheme().scheme.secondary);

        const QStringList missing = itemsWithoutNames(view);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

        // The rest of a row does not react.
        const auto click = [&window](QQuickItem *item) {
            // An item's own position is relative to its parent, but mouseClick() expects window
            // coordinates, so the centre is mapped to the scene first.
            QTest::mouseClick(&window, Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        click(findItem(view, QStringLiteral("serviceTitle%1").arg(row)));
        QTest::qWait(50);
        QCOMPARE(f.services.navigation.depth(), 1);

        // Object names end in the row number, so "serviceArrow" and row 1 give "serviceArrow1".
        click(findItem(view, control + QString::number(row)));
        QTRY_COMPARE(f.services.navigation.depth(), 2);
        QCOMPARE(f.services.navigation.top()->kind(), Screen::Kind::ServiceDetail);
        QCOMPARE(f.services.navigation.top()->argument().value<QJsonObject>(), screen->entries().at(row));
        // A click has the same effect on the session as calling openService() directly: the old
        // server id is gone.
        QVERIFY(!f.stored(SessionKey::serverId));
    }
};

// The GUI variant of the test main is needed because one test opens a window.
QTEST_MAIN(VpnScreenTest)
#include "tst_vpnscreen.moc"
