// The settings screen against a scripted backend on loopback: what it asks
// for, what it shows of the answer, what it keeps when the answer falls
// short, the theme switch and the website's pages.
#include "scriptedhttpserver.h"
#include "testsupport.h"

#include "screens/settings/duedate.h"
#include "screens/settings/settingscreen.h"
#include "session/sessionstore.h"

#include <QSignalSpy>
#include <QtTest>

using Answer = ScriptedHttpServer::Answer;
// Lets whole answers travel through Qt's meta-type system, as the "answer" column of
// keepsTheRowsWhenTheAnswerFallsShort_data needs. It has to stay outside the unnamed namespace,
// since the macro specialises a template of Qt's own.
Q_DECLARE_METATYPE(Answer)

namespace {

const QString token = QStringLiteral("t0k3n-for-settings");
const QString email = QStringLiteral("one@demo.test");

// Counted from today, so the due date lies ahead whenever the tests run. The form is yyyy-MM-dd.
QString inTenDays()
{
    return QDate::currentDate().addDays(10).toString(Qt::ISODate);
}

// Pastes `service` in as raw JSON, neither quoted nor checked, so a row can also pass an array or
// fields of the wrong type. "{}" gives {"success":true,"service":{}}.
Answer serviceAnswer(const QByteArray &service)
{
    return ScriptedHttpServer::json(R"({"success":true,"service":)" + service + "}");
}

void signedInWithTwoServices(SessionStore &store)
{
    store.set(SessionKey::accessToken, token);
    store.set(SessionKey::email, email);
    store.set(SessionKey::userId, QStringLiteral("9"));
    store.set(SessionKey::serviceId, QStringLiteral("57"));
    store.set(SessionKey::numberOfServices, 2);
    // Stored so that readsTheSessionAndAsksForTheService can see it gone once the screen has
    // opened.
    store.set(SessionKey::firstTimeLogin, 1);
}

// A scripted backend, the client's services pointed at it, and a session as
// `seed` stores it.
struct Fixture
{
    // An empty `apiBase` means the scripted backend's own address plus "/api"; a test that wants
    // no answer at all passes another one. Answer and session are both set here, before a test can
    // open the screen.
    explicit Fixture(const Answer &answer, const std::function<void(SessionStore &)> &seed = signedInWithTwoServices,
                     const QByteArray &apiBase = {})
        : services(nullptr, "BASEURL=https://provider.test\nBASEURL_API="
                                + (apiBase.isEmpty() ? backend.baseUrl() + "/api" : apiBase) + "\n")
    {
        backend.answerWith(answer);
        services.seed(seed);
    }

    SettingScreen *open()
    {
        auto screen = std::make_unique<SettingScreen>(services.context);
        // Taken before the move, because the navigation stack owns the screen from then on. The
        // pointer is good only while the screen stays on that stack.
        SettingScreen *opened = screen.get();
        services.navigation.push(std::move(screen));
        return opened;
    }

    // Opens the screen and waits until its request has been answered (or has failed).
    SettingScreen *openAnswered(const ConsoleCapture &console, const QString &lastLine)
    {
        SettingScreen *screen = open();
        // Waits for the console line and not for a request, since with a closed port no request
        // ever reaches the backend. `console` must therefore be capturing before this call.
        // `lastLine` is compared as a beginning, so a row can leave out the part of an error text
        // that varies.
        const bool answered = QTest::qWaitFor([&] {
            const QStringList lines = console.lines();
            return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(lastLine); });
        });
        // Null means the line did not come in time; the caller then prints what the console did
        // say.
        return answered ? screen : nullptr;
    }

    // Must stay declared before `services`: members are built in this order, and the constructor
    // reads backend.baseUrl() to write the settings for `services`.
    ScriptedHttpServer backend;
    TestServices services;
};

// Leaves the due date to the caller, because some failing answers do set it. A failed QCOMPARE
// returns from this helper only: the test is marked as failed, but its remaining checks still run.
void expectInitialRows(const SettingScreen &screen)
{
    QCOMPARE(screen.planTitle(), QString());
    QCOMPARE(screen.activeDevices(), QStringLiteral("0/0"));
    QCOMPARE(screen.remainingDays(), QStringLiteral("0"));
}

} // namespace

// Each test builds a Fixture of its own, so no session, theme or navigation stack carries over
// from one row to the next. The usual path is to seed the session, open the screen, wait for an
// asynchronous result, then compare the screen's getters and the services around it.
class SettingScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheSessionAndAsksForTheService_data();
    void readsTheSessionAndAsksForTheService();
    void showsTheService_data();
    void showsTheService();
    void keepsTheRowsWhenTheAnswerFallsShort_data();
    void keepsTheRowsWhenTheAnswerFallsShort();
    void themeSwitchChangesAndStoresTheTheme_data();
    void themeSwitchChangesAndStoresTheTheme();
    void opensTheWebsitesPages_data();
    void opensTheWebsitesPages();
    void manageServicesOpensTheListOnTop();
    void backClosesTheScreen();
};

void SettingScreenTest::readsTheSessionAndAsksForTheService_data()
{
    QTest::addColumn<bool>("signedIn"); // false: nothing stored
    QTest::addColumn<qint64>("services"); // numberofservices when signed in
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("arrow");

    const QByteArray path = "/api/addon-modules/quelbinvpn?action=getservice";
    // The arrow needs more than one service: 2 shows it, 1 does not, while the request is the same
    // for both.
    QTest::newRow("two services") << true << qint64(2) << path + "&serviceid=57&userid=9" << true;
    QTest::newRow("one service") << true << qint64(1) << path + "&serviceid=57&userid=9" << false;
    // Missing ids are sent as the word "null", not left out of the query. The 0 is not stored,
    // because the seed returns early when signed out.
    QTest::newRow("nothing stored") << false << qint64(0) << path + "&serviceid=null&userid=null" << false;
}

void SettingScreenTest::readsTheSessionAndAsksForTheService()
{
    QFETCH(bool, signedIn);
    QFETCH(qint64, services);
    QFETCH(QByteArray, target);
    QFETCH(bool, arrow);

    Fixture f(serviceAnswer("{}"), [&](SessionStore &store) {
        if (!signedIn)
            return;
        signedInWithTwoServices(store);
        // Overrides the 2 that signedInWithTwoServices has just stored, so it has to come after
        // that call.
        store.set(SessionKey::numberOfServices, services);
    });
    ConsoleCapture console;
    SettingScreen *screen = f.open();

    QTRY_COMPARE(f.backend.requests().size(), 1);
    const ScriptedHttpServer::Request request = f.backend.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, target);
    // Without a stored token the header is "Bearer " (the server trims the blank).
    QCOMPARE(request.header("Authorization"), signedIn ? "Bearer " + token.toUtf8() : QByteArray("Bearer"));
    QVERIFY(!request.hasHeader("Accept"));
    QVERIFY2(console.contains(QString::fromLatin1(f.backend.baseUrl() + target)), qPrintable(console.lines().join('\n')));

    QCOMPARE(screen->email(), signedIn ? email : QString());
    QCOMPARE(screen->showsServicesArrow(), arrow);
    // Opening the screen uses up the first-login mark but leaves the access token as it was, which
    // the next line checks.
    QVERIFY(!f.services.session.contains(SessionKey::firstTimeLogin));
    QCOMPARE(f.services.session.value(SessionKey::accessToken), signedIn ? std::optional(token) : std::nullopt);
}

void SettingScreenTest::showsTheService_data()
{
    QTest::addColumn<QByteArray>("service"); // {due}: a date ten days ahead
    QTest::addColumn<QString>("planTitle");
    QTest::addColumn<QString>("devices");

    QTest::newRow("as the backend describes it")
        << QByteArray(R"({"next_due_date":"{due}","products":{"title":"Pro Yearly"},"onlineusers":2,
                          "max_connections":5,"username":"u","password":"p"})")
        << "Pro Yearly" << "2/5";
    // Either type is accepted: the number 2025 becomes the title "2025", and the texts "1" and "3"
    // become "1/3".
    QTest::newRow("numbers where texts belong, texts where numbers")
        << QByteArray(R"({"next_due_date":"{due}","products":{"title":2025},"onlineusers":"1","max_connections":"3"})")
        << "2025" << "1/3";
    QTest::newRow("no product, no counts") << QByteArray(R"({"next_due_date":"{due}"})") << "" << "0/0";
    // The counts are taken together or not at all: with onlineusers null, the valid 4 is dropped
    // too and the row stays "0/0", not "0/4".
    QTest::newRow("products not an object, counts null")
        << QByteArray(R"({"next_due_date":"{due}","products":"Pro","onlineusers":null,"max_connections":4})")
        << "" << "0/0";
    // Qt draws nothing of a line millions of pixels wide.
    const QString huge(4000000, QLatin1Char('W'));
    // The title is cut to 1000 characters: the first 999 of the 4,000,000, then one ellipsis
    // (U+2026).
    QTest::newRow("huge title")
        << QByteArray(R"({"next_due_date":"{due}","products":{"title":")" + huge.toUtf8() + R"("}})")
        << huge.left(999) + QChar(0x2026) << "0/0";
}

void SettingScreenTest::showsTheService()
{
    QFETCH(QByteArray, service);
    QFETCH(QString, planTitle);
    QFETCH(QString, devices);

    const QString due = inTenDays();
    // `replace` changes the fetched row in place. `due` is kept in a variable so that the answer
    // and the checks below use the same date.
    Fixture f(serviceAnswer(service.replace("{due}", due.toUtf8())));
    SettingScreen *screen = f.open();
    // Attached after open() and still expected to see the session's change, so the screen must
    // report that one later and not while it is being opened.
    QSignalSpy changed(screen, &SettingScreen::changed);

    QTRY_COMPARE(screen->dueDate(), due);
    QCOMPARE(changed.count(), 2); // the session, then the whole answer at once
    QCOMPARE(screen->planTitle(), planTitle);
    QCOMPARE(screen->activeDevices(), devices);
    // Compared with what the helpers give for the current time, not with a fixed 10. This checks
    // the screen against them and does not prove their arithmetic.
    QCOMPARE(screen->remainingDays(),
             QString::number(remainingDays(*readDueDate(due), QDateTime::currentDateTime())));
    QCOMPARE(screen->email(), email);
    QVERIFY(!f.services.messageBar.isShown());
}

// The rows fall into two groups. When the answer is refused or cannot be read, the due date stays
// empty; when only the date cannot be parsed, the date is shown as it was sent. In both groups the
// plan, devices and days keep their initial values.
void SettingScreenTest::keepsTheRowsWhenTheAnswerFallsShort_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("portClosed");
    QTest::addColumn<QString>("dueDate");
    QTest::addColumn<QString>("consoleLine"); // how the console's last line about it begins

    const QString notLoaded = QStringLiteral("Service details could not be loaded: ");
    const auto json = [](const QByteArray &body, int status = 200) { return ScriptedHttpServer::json(body, status); };
    QTest::newRow("refused") << json(R"({"success":false,"message":"Service not found."})") << false << ""
                             << "Service not found.";
    QTest::newRow("401 read as a refusal") << json(R"({"message":"Unauthenticated."})", 401) << false << ""
                                           << "Unauthenticated.";
    // Only a real JSON true counts as success. The text "true" is read as a refusal, so the
    // message is printed and the valid date beside it is not used.
    QTest::newRow("success as text")
        << json(R"({"success":"true","message":"Try again.","service":{"next_due_date":"2025-03-05"}})") << false << ""
        << "Try again.";
    // The date decides over the rest: "soon" is shown, but the title "Pro" and the counts 1 and 3
    // are not taken over.
    QTest::newRow("date in no form")
        << serviceAnswer(R"({"next_due_date":"soon","products":{"title":"Pro"},"onlineusers":1,"max_connections":3})")
        << false << "soon" << "Could not parse date: soon";
    QTest::newRow("service not an object") << serviceAnswer(R"(["2025-03-05"])") << false << ""
                                           << "Could not parse date: ";
    // The number is turned into the text "20250305", which is shown but is not a date form the
    // screen reads.
    QTest::newRow("date a number") << serviceAnswer(R"({"next_due_date":20250305,"products":{"title":"Pro"}})")
                                   << false << "20250305" << "Could not parse date: 20250305";
    QTest::newRow("body not JSON") << json("<html>Bad gateway</html>", 502) << false << "" << notLoaded;
    // The empty answer is never served, because this row points the client at a closed port.
    QTest::newRow("closed port") << Answer{} << true << "" << notLoaded;
}

void SettingScreenTest::keepsTheRowsWhenTheAnswerFallsShort()
{
    QFETCH(Answer, answer);
    QFETCH(bool, portClosed);
    QFETCH(QString, dueDate);
    QFETCH(QString, consoleLine);

    Fixture f(answer, signedInWithTwoServices, portClosed ? closedApiBase() : QByteArray());
    ConsoleCapture console;
    SettingScreen *screen = f.openAnswered(console, consoleLine);
    QVERIFY2(screen, qPrintable(console.lines().join('\n')));

    QCOMPARE(screen->dueDate(), dueDate);
    expectInitialRows(*screen);
    QCOMPARE(screen->email(), email);
    QVERIFY(!f.services.messageBar.isShown());
    // However the request ends, the access token must not appear in the console.
    for (const QString &line : console.lines())
        QVERIFY2(!line.contains(token), qPrintable(line));
}

void SettingScreenTest::themeSwitchChangesAndStoresTheTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("to dark") << true;
    QTest::newRow("back to light") << false;
}

void SettingScreenTest::themeSwitchChangesAndStoresTheTheme()
{
    QFETCH(bool, dark);

    Fixture f(serviceAnswer("{}"), [&](SessionStore &store) {
        signedInWithTwoServices(store);
        store.set(SessionKey::darkMode, !dark);
    });
    // Store and provider both start at the opposite of the wanted theme, so setDarkMode makes a
    // real change in both rows. toggleTheme takes the theme to set; it does not flip the current
    // one.
    f.services.themeProvider.toggleTheme(!dark);
    SettingScreen *screen = f.open();
    QCOMPARE(screen->isDarkMode(), !dark);
    // The spies come after the theme set above, so the counts of 1 belong to setDarkMode alone.
    QSignalSpy themeChanged(&f.services.themeProvider, &ThemeProvider::themeChanged);
    QSignalSpy shown(screen, &SettingScreen::darkModeChanged);
    QSignalSpy persisted(&f.services.session, &SessionStore::persisted);

    screen->setDarkMode(dark);
    QCOMPARE(themeChanged.count(), 1); // at once, not after the store
    QCOMPARE(f.services.themeProvider.isDark(), dark);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(screen->isDarkMode(), dark);
    QTRY_COMPARE(f.services.session.value(SessionKey::darkMode), std::optional(dark));

    // The next start reads the stored choice.
    QTRY_VERIFY(!persisted.isEmpty());
    // A second store on the same path sees only what has reached the file, hence the wait for
    // `persisted` before it. Its value is read only after obtain() has called back, when loading
    // is done.
    SessionStore restarted(f.services.storePath(), nullptr);
    bool loaded = false;
    restarted.obtain(this, [&](SessionStore &) { loaded = true; });
    QTRY_VERIFY(loaded);
    QCOMPARE(restarted.value(SessionKey::darkMode), std::optional(dark));
}

void SettingScreenTest::opensTheWebsitesPages_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<bool>("opens");

    // Each page comes up twice, once with a launcher that succeeds and once with one that fails:
    // four rows.
    for (bool opens : {true, false}) {
        const char *outcome = opens ? "opened" : "cannot open";
        QTest::addRow("terms, %s", outcome) << QByteArray("openTermsOfService")
                                            << QUrl("https://provider.test/terms-conditions") << opens;
        QTest::addRow("privacy, %s", outcome) << QByteArray("openPrivacyPolicy")
                                              << QUrl("https://provider.test/privacy-policy") << opens;
    }
}

void SettingScreenTest::opensTheWebsitesPages()
{
    QFETCH(QByteArray, method);
    QFETCH(QUrl, address);
    QFETCH(bool, opens);

    Fixture f(serviceAnswer("{}"));
    SettingScreen *screen = f.open();
    // The email appears once the session has been read, so the page is asked for on a screen that
    // has settled.
    QTRY_COMPARE(screen->email(), email);
    f.services.urlLauncher.opens = opens;

    // Called by name because the row holds the name. The call returns false if the screen has no
    // invokable method so called.
    QVERIFY(QMetaObject::invokeMethod(screen, method.constData()));
    // The address is handed to the launcher in both cases; only a failure brings up the message.
    QCOMPARE(f.services.urlLauncher.opened, QList<QUrl>{address});
    QCOMPARE(f.services.messageBar.isShown(), !opens);
    if (!opens)
        QCOMPARE(f.services.messageBar.text(), QStringLiteral("Could not launch"));
}

void SettingScreenTest::manageServicesOpensTheListOnTop()
{
    Fixture f(serviceAnswer("{}"), [](SessionStore &store) {
        signedInWithTwoServices(store);
        store.set(SessionKey::numberOfServices, 1); // no arrow, and still it opens
    });
    SettingScreen *screen = f.open();
    QTRY_COMPARE(screen->email(), email);
    QVERIFY(!screen->showsServicesArrow());

    screen->openServices();
    screen->openServices(); // pressed twice: one list
    // The settings and one list make 2; a second list would make 3.
    QCOMPARE(f.services.navigation.depth(), 2);
    QCOMPARE(f.services.navigation.top()->kind(), Screen::Kind::Vpn);
    QCOMPARE(f.services.navigation.at(0), screen);
}

void SettingScreenTest::backClosesTheScreen()
{
    Fixture f(serviceAnswer("{}"));
    // Another screen lies underneath, so back() has one to return to and the depth goes from 2 to
    // 1.
    f.services.navigation.push(std::make_unique<SettingScreen>(f.services.context));
    SettingScreen *screen = f.open();
    screen->back();
    QCOMPARE(f.services.navigation.depth(), 1);
}

QTEST_MAIN(SettingScreenTest)
#include "tst_settingscreen.moc"
