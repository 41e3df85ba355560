#include "browserreturn.h"
#include "headlessbrowser.h"
#include "testsupport.h"

#include "app/urllauncher.h"
#include "providersimulation.h"
#include "screens/login/loginscreen.h"
#include "screens/screenfactory.h"
#include "session/sessionstore.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <QLoggingCategory>
#include <QUrlQuery>
#include <QtTest>

namespace {

const QString clientSecret = QStringLiteral("TEST-google-secret");
const QString appleSuccess = QStringLiteral("Authentication successful! You may close this window and open your app now");

} // namespace

// Both social sign-ins end to end, as a user does them: the sign-in screen's
// button, the provider simulation's Google and Apple pages in a real headless
// Chromium opened through the client's own URL launcher, a click there, the
// browser's return to the client's loopback listener, the provider's answer.
class SocialSignInBrowserTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tlsFolder;
    ProviderSimulation m_provider;
    std::unique_ptr<DesktopUrlLauncher> m_launcher;
    std::unique_ptr<HeadlessBrowser> m_browser;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<ConsoleCapture> m_console;
    LoginScreen *m_login = nullptr;

    QByteArray configuration() const
    {
        const QByteArray google = m_provider.googleAddress().toEncoded();
        return "BASEURL=https://127.0.0.1:9\nBASEURL_API=" + m_provider.apiAddress().toEncoded()
            + "\nGOOGLE_AUTH_URL=" + google + "/auth\nGOOGLE_TOKEN_URL=" + google + "/token\nGOOGLE_PEOPLE_API_URL="
            + google + "/\nAPPLE_SIGNIN_URL=" + m_provider.appleAddress().toEncoded() + "\n";
    }

    SessionStore &store() { return m_services->session; }
    QString barText() const { return m_services->messageBar.text(); }

    // The address the client opened last, as the browser got it.
    QUrlQuery lastOpenedQuery() const { return QUrlQuery(m_services->urlLauncher.opened.last()); }

    bool pressGoogle()
    {
        m_login->signInWithGoogle();
        return m_browser->waitForLaunch() && m_browser->waitForTitle(QStringLiteral("Sign in with Google (demo)"));
    }

    bool pressApple()
    {
        m_login->signInWithApple();
        return m_browser->waitForLaunch() && m_browser->waitForTitle(QStringLiteral("Sign in with Apple (demo)"));
    }

    // Picks the account on the provider's choice page (its radio button).
    bool chooseAccount(const QString &email)
    {
        return m_browser
            ->evaluate(QStringLiteral("(() => { const l = [...document.querySelectorAll('label')]"
                                      ".find(l => l.textContent.includes('%1')); if (!l) return false; l.click(); "
                                      "return l.querySelector('input').checked; })()")
                           .arg(email))
            .toBool();
    }

    bool consoleSays(const QString &line) const { return m_console->contains(line); }

    void tearDown()
    {
        m_console.reset();
        m_services.reset();
        m_browser.reset();
        m_launcher.reset();
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("provider-sim.info=false"));
        SimulationSettings settings;
        settings.dataFile = QFINDTESTDATA("social-data.json");
        settings.apiPort = 0;
        settings.flagPort = 0;
        settings.tlsFolder = m_tlsFolder.path();
        settings.runVpnServers = false;
        QString error;
        QVERIFY2(m_provider.start(settings, &error), qPrintable(error));
    }

    void init()
    {
        // What a failed test left behind goes before anything new starts.
        tearDown();
        m_browser = std::make_unique<HeadlessBrowser>();
        m_launcher = std::make_unique<DesktopUrlLauncher>(HeadlessBrowser::launcherProgram());
        m_services = std::make_unique<TestServices>(nullptr, configuration());
        m_services->urlLauncher.forwardTo = m_launcher.get();
        m_console = std::make_unique<ConsoleCapture>();
        m_services->navigation.push(createScreen(m_services->context, Screen::Kind::Login));
        m_login = qobject_cast<LoginScreen *>(m_services->navigation.top());
        QTRY_VERIFY(!m_login->socialSettings().googleClientId.isEmpty());
    }

    void cleanup()
    {
        // Whatever happened, the client secret went nowhere but the token endpoint.
        const QStringList lines = m_console->lines();
        tearDown();
        for (const QString &line : lines)
            QVERIFY2(!line.contains(clientSecret), qPrintable(line));
    }

    // A user who was connected before signs in with Google and lands on the
    // services, not the connection.
    void signsInWithGoogle()
    {
        m_services->seed([](SessionStore &store) { store.set(SessionKey::isConnected, qint64(1)); });
        QVERIFY(pressGoogle());
        QVERIFY(m_browser->clickButton(QStringLiteral("Allow")));
        QVERIFY(m_browser->waitForTitle(QStringLiteral("Authorization successful.")));
        QCOMPARE(m_browser->bodyText(),
                 QStringLiteral("Application has successfully obtained access credentials\n\nThis window can be closed now."));
        // The services screen comes next (its one service then opens by itself).
        QTRY_VERIFY(m_services->navigation.depth() >= 2);
        QCOMPARE(m_services->navigation.at(1)->kind(), Screen::Kind::Vpn);
        QCOMPARE(store().value(SessionKey::email), QStringLiteral("gina@demo.test"));
        QVERIFY(!store().value(SessionKey::accessToken).value_or(QString()).isEmpty());
        QVERIFY(consoleSays(QStringLiteral("Authorization successful")));
    }

    void aGoogleSignInThatFailsSaysSo_data()
    {
        QTest::addColumn<QString>("account");  // chosen on the consent page; empty: the first
        QTest::addColumn<QString>("button");   // pressed there; empty: none, the return is forged
        QTest::addColumn<int>("pageStatus");    // what the browser shows at the client's listener
        QTest::addColumn<QString>("logged");
        QTest::newRow("consent denied") << QString() << "Deny" << 500 << "Sign in failed: Google answered: access_denied";
        QTest::newRow("token answer without scope") << "noscope@demo.test" << "Allow" << 500
                                                    << "Sign in failed: the token answer carries no scope";
        QTest::newRow("profile without a family name") << "nofamily@demo.test" << "Allow" << 200
                                                       << "Sign in failed: the Google profile has no family name";
        QTest::newRow("state of another sign-in") << QString() << QString() << 500
                                                  << "Sign in failed: the browser's return does not carry this sign-in's state";
    }
    void aGoogleSignInThatFailsSaysSo()
    {
        QFETCH(QString, account);
        QFETCH(QString, button);
        QFETCH(int, pageStatus);
        QFETCH(QString, logged);
        QVERIFY(pressGoogle());
        if (!account.isEmpty())
            QVERIFY(chooseAccount(account));
        if (!button.isEmpty()) {
            QVERIFY(m_browser->clickButton(button));
        } else {
            // Another sign-in's code and state reach this one's listener.
            const QString forged = lastOpenedQuery().queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                + QStringLiteral("/?state=someone-elses&code=4%2Fstolen");
            m_browser->evaluate(QStringLiteral("location.href = '%1'").arg(forged));
        }
        QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Sign in failed:"), 15000);
        QVERIFY2(consoleSays(logged), qPrintable(m_console->lines().join(u'\n')));
        QTRY_COMPARE(m_browser->lastStatus(), pageStatus);
        QCOMPARE(m_services->navigation.depth(), 1);
        QVERIFY(!store().contains(SessionKey::accessToken));
    }

    // An icon request reaches the listener first and is turned away; the
    // provider's page then brings the code.
    void signsInWithApple()
    {
        m_services->seed([](SessionStore &store) { store.set(SessionKey::isConnected, qint64(1)); });
        QVERIFY(pressApple());
        const QString state = lastOpenedQuery().queryItemValue(QStringLiteral("state"));
        QVERIFY2(state.toInt() >= 50000 && state.toInt() <= 50099, qPrintable(state));
        QVERIFY(consoleSays(QStringLiteral("Listening on localhost, port ") + state));
        // The page's own icon request, answered (without CORS the page sees no status) and turned away.
        QCOMPARE(m_browser->evaluate(QStringLiteral("fetch('http://127.0.0.1:%1/favicon.ico', {mode: 'no-cors'})"
                                                    ".then(() => 'answered', () => 'refused')").arg(state)),
                 QVariant(QStringLiteral("answered")));
        QCOMPARE(m_services->navigation.depth(), 1);

        QVERIFY(m_browser->clickButton(QStringLiteral("Continue")));
        QVERIFY(m_browser->waitForPage(QStringLiteral("document.body && document.body.innerText.includes('%1')").arg(appleSuccess), 15000));
        QCOMPARE(m_browser->url().port(), state.toInt());
        QTRY_COMPARE(m_services->navigation.depth(), 2);
        QCOMPARE(m_services->navigation.at(1)->kind(), Screen::Kind::Vpn);
        QCOMPARE(store().value(SessionKey::email), QStringLiteral("apple@demo.test"));
    }

    // A code the provider does not know: its message is shown, and the
    // listener, closed after the first code, is gone.
    void aRefusedAppleCodeShowsTheProvidersMessage()
    {
        QVERIFY(pressApple());
        const QString listener = QStringLiteral("http://127.0.0.1:") + lastOpenedQuery().queryItemValue(QStringLiteral("state"));
        m_browser->evaluate(QStringLiteral("location.href = '%1/?code=not-from-the-provider'").arg(listener));
        QVERIFY(m_browser->waitForPage(QStringLiteral("document.body && document.body.innerText.includes('%1')").arg(appleSuccess)));
        QTRY_COMPARE(barText(), QStringLiteral("Apple sign-in could not be verified."));
        QCOMPARE(m_services->navigation.depth(), 1);
        QVERIFY(!sendAsBrowser(listener + QStringLiteral("/?code=second")).connected);
    }

    // "Cancel" on Apple's page brings no code: the client keeps waiting, and
    // a second press starts a second sign-in that still succeeds.
    void aCancelledAppleSignInLeavesTheNextOneFree()
    {
        QVERIFY(pressApple());
        const QString firstListener = QStringLiteral("http://127.0.0.1:") + lastOpenedQuery().queryItemValue(QStringLiteral("state"));
        QVERIFY(m_browser->clickButton(QStringLiteral("Cancel")));
        QVERIFY(m_browser->waitForPage(QStringLiteral("location.pathname.endsWith('/auth/apple/callback')")));
        QCOMPARE(m_services->navigation.depth(), 1);

        QVERIFY(pressApple());
        QVERIFY(m_browser->clickButton(QStringLiteral("Continue")));
        QTRY_COMPARE_WITH_TIMEOUT(m_services->navigation.depth(), 2, 15000);
        // A success closes every sign-in still waiting.
        QVERIFY(!sendAsBrowser(firstListener + QStringLiteral("/?code=late")).connected);
    }

    // Leaving the sign-in screen closes the listeners of the sign-ins it left waiting.
    void leavingTheScreenClosesWaitingListeners()
    {
        QVERIFY(pressGoogle());
        const QString google = lastOpenedQuery().queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                                   .replace(QStringLiteral("localhost"), QStringLiteral("127.0.0.1"));
        QVERIFY(pressApple());
        const QString apple = QStringLiteral("http://127.0.0.1:") + lastOpenedQuery().queryItemValue(QStringLiteral("state"));
        m_services->navigation.replaceAll(createScreen(m_services->context, Screen::Kind::Vpn));
        QVERIFY(!sendAsBrowser(google + QStringLiteral("/?state=x&code=y")).connected);
        QVERIFY(!sendAsBrowser(apple + QStringLiteral("/?code=y")).connected);
    }
};

QTEST_MAIN(SocialSignInBrowserTest)
#include "tst_socialsigninbrowser.moc"
