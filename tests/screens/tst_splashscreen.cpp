/*
 * Pushes a splash screen onto a real navigation history and checks which screen takes its place.
 * The table test seeds the session store with a token and a service id, waits for the splash to
 * leave the top, then compares the next screen's kind and argument, the time it took and two
 * console lines. The second test gives the services a credential store that answers only after the
 * splash's own delay has run out, so the splash has to decide without the session. Both end with a
 * history of depth 1, because the splash is replaced.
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
        // The callback is captured by copy because the timer fires long after read() has returned.
        // Nothing in the lambda refers to the vault itself.
        QTimer::singleShot(m_delayMs, [done] { done(ReadOutcome::Found, QStringLiteral("token-from-vault")); });
    }
    void write(const QString &, const QString &, std::function<void(bool)> done) override
    {
        // Success is reported from the event loop, not from inside the call, so callers meet the
        // same order as with a store that takes time.
        QTimer::singleShot(0, [done] { done(true); });
    }
    void remove(const QString &, std::function<void(bool)> done) override
    {
        QTimer::singleShot(0, [done] { done(true); });
    }

private:
    int m_delayMs;
};

} // namespace

class SplashScreenTest : public QObject
{
    Q_OBJECT

private slots:
    // An invalid QVariant means "not stored" in the first two columns and "no argument" in the
    // fourth. Qt Test runs the test function once for each row added here.
    void routesByTheStoredSession_data()
    {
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
        // A stored id that does not parse outweighs the token: the row goes to sign-in and logs
        // isLogin: false, although a token is there.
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
            // A key without a value is left unset and not stored as empty text, so the splash
            // meets a store that never had it.
            if (accessToken.isValid())
                store.set(SessionKey::accessToken, accessToken.toString());
            if (serviceId.isValid())
                store.set(SessionKey::serviceId, serviceId.toString());
        });

        // Set up before the push, so that lines printed from the splash's first moment on can be
        // found below.
        ConsoleCapture console;
        QElapsedTimer clock;
        // Each added entry overwrites this, so after the wait it holds the time of the latest one.
        // The starting -1 fails the delay check if the signal never comes.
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
        // QCOMPARE on two variants lets different integer types count as equal, so an int 12 would
        // pass the line above. The stored type is therefore checked on its own.
        if (argument.isValid())
            QCOMPARE(t.navigation.top()->argument().typeId(), QMetaType::LongLong);

        const QStringList lines = console.lines();
        // Other output may come before it, but the service id line must follow directly. value()
        // yields an empty string past the end, so a missing line fails the comparison without an
        // out-of-range access.
        const qsizetype isLogin = lines.indexOf(isLoginLine);
        QVERIFY2(isLogin >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.value(isLogin + 1), serviceIdLine);
    }

    void aStoreThatAnswersLateLeadsToSignIn()
    {
        // Declared before the services that use it, and so destroyed after them. The extra 500 ms
        // puts the answer after the splash's decision.
        SlowVault vault(SplashScreen::delayMs + 500);
        TestServices t(&vault);
        t.navigation.push(createScreen(t.context, Screen::Kind::Splash));

        // The vault does hold a token, yet sign-in is expected: what counts is what is known when
        // the delay ends.
        QTRY_COMPARE_WITH_TIMEOUT(t.navigation.top()->kind(), Screen::Kind::Login, 5000);
        // The late answer finds the splash gone and changes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(t.session.isLoaded(), 3000);
        // Leaves time for anything queued by the late load to run before the history is checked
        // again.
        QTest::qWait(50);
        QCOMPARE(t.navigation.depth(), 1);
        QCOMPARE(t.navigation.top()->kind(), Screen::Kind::Login);
    }
};

QTEST_MAIN(SplashScreenTest)
#include "tst_splashscreen.moc"
