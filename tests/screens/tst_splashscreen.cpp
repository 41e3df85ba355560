/*
 * Drives the splash screen through the navigation history and checks which screen takes its place,
 * and when. One table-driven test seeds the session store, pushes the splash, then compares the
 * next screen, its argument and two console lines with the row. The other puts a slow credential
 * store under the session, so that loading outlasts the splash delay, and checks that the
 * hand-over waits. Both connect to entryAdded before the push, because the time and the load state
 * must be taken at the moment the screen changes.
 */
#include "testsupport.h"

#include "screens/screenfactory.h"
#include "screens/splash/splashscreen.h"
#include "session/secretvault.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// A credential store that answers only after a while, keeping the session
// store loading for that long.
class SlowVault : public SecretVault
{
public:
    explicit SlowVault(int delayMs) : m_delayMs(delayMs) {}
    void read(const QString &, std::function<void(ReadOutcome, const QString &)> done) override
    {
        // The callback is copied into the timer's lambda because read returns long before it runs.
        // The name is ignored, so every entry asked for yields the same token.
        QTimer::singleShot(m_delayMs, [done] { done(ReadOutcome::Found, QStringLiteral("token-from-vault")); });
    }
    void write(const QString &, const QString &, std::function<void(Outcome)> done) override
    {
        QTimer::singleShot(0, [done] { done(Outcome::Done); });
    }
    void remove(const QString &, std::function<void(Outcome)> done) override
    {
        QTimer::singleShot(0, [done] { done(Outcome::Done); });
    }

private:
    int m_delayMs;
};

} // namespace

class SplashScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void routesByTheStoredSession_data()
    {
        // Token and service id are variants so that an invalid one can mean "not stored", which an
        // empty string could not tell apart from a stored empty text.
        QTest::addColumn<QVariant>("accessToken");
        QTest::addColumn<QVariant>("serviceId");
        QTest::addColumn<Screen::Kind>("next");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("isLoginLine");
        QTest::addColumn<QString>("serviceIdLine");

        const QVariant none;
        const QVariant token(QStringLiteral("t0k3n"));
        QTest::newRow("fresh profile") << none << none << Screen::Kind::Login << none
                                       << "isLogin: false" << "serviceid: 0";
        QTest::newRow("no token, stored service") << none << QVariant(QStringLiteral("12")) << Screen::Kind::Login
                                                  << none << "isLogin: false" << "serviceid: 0";
        QTest::newRow("signed in, no service") << token << none << Screen::Kind::Vpn << none
                                               << "isLogin: true" << "serviceid: 0";
        QTest::newRow("signed in, service 0") << token << QVariant(QStringLiteral("0")) << Screen::Kind::Vpn << none
                                              << "isLogin: true" << "serviceid: 0";
        QTest::newRow("signed in, service 12")
            << token << QVariant(QStringLiteral("12")) << Screen::Kind::ServiceDetail << QVariant(qint64(12))
            << "isLogin: true" << "serviceid: 12";
        // Having a token is not enough: 12a is rejected as a whole instead of being read as 12,
        // and the row expects the login screen with service id 0.
        QTest::newRow("service id not decimal")
            << token << QVariant(QStringLiteral("12a")) << Screen::Kind::Login << none
            << "isLogin: false" << "serviceid: 0";
        QTest::newRow("service id hexadecimal")
            << token << QVariant(QStringLiteral("0x1F")) << Screen::Kind::Login << none
            << "isLogin: false" << "serviceid: 0";
    }

    void routesByTheStoredSession()
    {
        QFETCH(QVariant, accessToken);
        QFETCH(QVariant, serviceId);
        QFETCH(Screen::Kind, next);
        QFETCH(QVariant, argument);
        QFETCH(QString, isLoginLine);
        QFETCH(QString, serviceIdLine);

        TestServices t;
        t.seed([&](SessionStore &store) {
            if (accessToken.isValid())
                store.set(SessionKey::accessToken, accessToken.toString());
            if (serviceId.isValid())
                store.set(SessionKey::serviceId, serviceId.toString());
        });

        ConsoleCapture console;
        QElapsedTimer clock;
        // If no entry is added this stays at -1, which fails the delay check below. Each added
        // entry overwrites it, so the last one counts.
        qint64 shownAfterMs = -1;
        connect(&t.navigation, &NavigationHistory::entryAdded, this, [&] { shownAfterMs = clock.elapsed(); });
        clock.start();
        t.navigation.push(createScreen(t.context, Screen::Kind::Splash));
        QCOMPARE(t.navigation.top()->kind(), Screen::Kind::Splash);

        QTRY_VERIFY_WITH_TIMEOUT(t.navigation.top()->kind() != Screen::Kind::Splash, 5000);
        QVERIFY2(shownAfterMs >= SplashScreen::delayMs, "the next screen came before three seconds");

        // The splash is replaced, not covered: it is no longer in the history.
        QCOMPARE(t.navigation.depth(), 1);
        QCOMPARE(t.navigation.top()->kind(), next);
        QCOMPARE(t.navigation.top()->argument(), argument);
        // QVariant compares numbers across types, so an int 12 would pass the comparison above.
        // The type is therefore checked separately.
        if (argument.isValid())
            QCOMPARE(t.navigation.top()->argument().typeId(), QMetaType::LongLong);

        const QStringList lines = console.lines();
        const qsizetype isLogin = lines.indexOf(isLoginLine);
        QVERIFY2(isLogin >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
        // value() gives an empty string past the end of the list, so a missing second line fails
        // the comparison instead of tripping an index assertion.
        QCOMPARE(lines.value(isLogin + 1), serviceIdLine);
    }

    // A keyring that answers after the three seconds (its user typing the
    // keyring password) is waited for, and the session it completes decides.
    void aStoreThatAnswersLateIsWaitedFor()
    {
        // The extra 1500 ms leaves a span after the splash delay in which the waiting state can be
        // observed. The vault is declared before the services that point to it, so it outlives
        // them.
        SlowVault vault(SplashScreen::delayMs + 1500);
        TestServices t(&vault);
        t.storeSignedInWithTokenInKeyring(12);

        bool loadedWhenShown = false;
        connect(&t.navigation, &NavigationHistory::entryAdded, this,
                [&] { loadedWhenShown = t.session.isLoaded(); });
        t.navigation.push(createScreen(t.context, Screen::Kind::Splash));
        auto *splash = qobject_cast<SplashScreen *>(t.navigation.top());
        QVERIFY(splash);
        QVERIFY(!splash->isWaitingForKeyring());

        QTRY_VERIFY_WITH_TIMEOUT(splash->isWaitingForKeyring(), 5000);
        QCOMPARE(t.navigation.top()->kind(), Screen::Kind::Splash);
        QVERIFY(!t.session.isLoaded());

        // The splash pointer is not used from here on, since the screen it points to is being
        // replaced.
        QTRY_COMPARE_WITH_TIMEOUT(t.navigation.top()->kind(), Screen::Kind::ServiceDetail, 10000);
        QVERIFY(loadedWhenShown);
        QCOMPARE(t.navigation.depth(), 1);
        QCOMPARE(t.navigation.top()->argument(), QVariant(qint64(12)));
    }
};

QTEST_MAIN(SplashScreenTest)
#include "tst_splashscreen.moc"
