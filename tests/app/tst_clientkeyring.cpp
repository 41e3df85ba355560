#include "privatekeyring.h"
#include "testsupport.h"

#include "screens/login/sessionstoragestep.h"
#include "screens/screenfactory.h"
#include "screens/splash/splashscreen.h"
#include "session/keychainvault.h"

#include <QDBusConnection>
#include <QFile>
#include <QJsonObject>
#include <QtTest>

// The client's services with the client's own keyring client, against a
// keyring on the test's private session bus: what the user sees of a keyring
// that answers late, refuses, or is not there.

namespace {

constexpr int generousMs = 30000;

const QString notKept = QStringLiteral("Your sign-in could not be kept in the keyring, so you will be asked to "
                                       "sign in again at the next start.");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject signInAnswer(const QString &token)
{
    return {{QLatin1String("access_token"), token},
            {QLatin1String("user"), QJsonObject{{QLatin1String("id"), 7}, {QLatin1String("email"), "ana@example.com"}}}};
}

// QtKeychain runs one request after the other: once this one is answered,
// every request the client sent before it has been answered too.
[[nodiscard]] bool keyringRequestsAnswered()
{
    KeychainVault vault;
    bool answered = false;
    vault.read(QStringLiteral("tavrinvpn-test-probe"), [&](SecretVault::ReadOutcome, const QString &) { answered = true; });
    return QTest::qWaitFor([&] { return answered; }, generousMs);
}

// Records every sentence about the keyring that the message bar shows; the
// screens' own messages (they cannot reach the provider here) are left out.
void recordKeyringMessages(MessageBar &bar, QStringList &shown)
{
    QObject::connect(&bar, &MessageBar::changed, &bar, [&bar, &shown] {
        if (bar.isShown() && bar.text().contains(QLatin1String("keyring")))
            shown << bar.text();
    });
}

} // namespace

class ClientKeyringTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_keyring.startBus(&error), qPrintable(error));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void init() { m_keyring.clear(); }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qInfo().noquote() << "The keyring was asked:\n" << m_keyring.calls();
    }

    // The user types the keyring password into its prompt after the three
    // seconds: the splash waits, says so, and opens the stored service.
    void splashWaitsForAKeyringItsUserUnlocks()
    {
        QString error;
        QVERIFY2(m_keyring.start({}, &error), qPrintable(error));
        {
            KeychainVault vault;
            std::optional<SecretVault::Outcome> stored;
            vault.write(QStringLiteral("accesstoken"), QStringLiteral("t0k3n"),
                        [&](SecretVault::Outcome outcome) { stored = outcome; });
            QTRY_VERIFY_WITH_TIMEOUT(stored == SecretVault::Outcome::Done, generousMs);
        }
        const QString unlockAfter = QString::number((SplashScreen::delayMs + 1500) / 1000.0);
        QVERIFY2(m_keyring.start({"--locked", "--prompt", "accept", "--prompt-after", unlockAfter}, &error),
                 qPrintable(error));

        QStringList shown; // outlives the services
        KeychainVault vault;
        TestServices t(&vault);
        t.storeSignedInWithTokenInKeyring(12);

        recordKeyringMessages(t.messageBar, shown);
        t.navigation.push(createScreen(t.context, Screen::Kind::Splash));
        auto *splash = qobject_cast<SplashScreen *>(t.navigation.top());
        QVERIFY(splash);
        QTRY_VERIFY_WITH_TIMEOUT(splash->isWaitingForKeyring(), generousMs);
        QCOMPARE(t.navigation.top()->kind(), Screen::Kind::Splash);

        QTRY_COMPARE_WITH_TIMEOUT(t.navigation.top()->kind(), Screen::Kind::ServiceDetail, generousMs);
        QCOMPARE(t.navigation.top()->argument(), QVariant(qint64(12)));
        QCOMPARE(t.session.value(SessionKey::accessToken), QStringLiteral("t0k3n"));
        QCOMPARE(shown, QStringList());
    }

    void aKeyringThatDoesNotKeepTheSignInIsToldOnce_data()
    {
        QTest::addColumn<bool>("keyringPresent");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("expectedMessages");
        QTest::addColumn<bool>("tokenInFile");

        QTest::newRow("unlock prompt dismissed")
            << true << QStringList{"--locked", "--prompt", "dismiss", "--prompt-after", "0.5"} << QStringList{notKept}
            << false;
        QTest::newRow("denying") << true << QStringList{"--deny"} << QStringList{notKept} << false;
        QTest::newRow("keeping it") << true << QStringList{} << QStringList{} << false;
        // As on a machine without a desktop: the owner-only file, and nothing to tell.
        QTest::newRow("no keyring") << false << QStringList{} << QStringList{} << true;
    }

    // Two sign-ins in one run: the user reads the sentence once at most, and
    // a keyring that is there never sees the token go into the file instead.
    void aKeyringThatDoesNotKeepTheSignInIsToldOnce()
    {
        QFETCH(bool, keyringPresent);
        QFETCH(QStringList, options);
        QFETCH(QStringList, expectedMessages);
        QFETCH(bool, tokenInFile);

        QString error;
        if (keyringPresent)
            QVERIFY2(m_keyring.start(options, &error), qPrintable(error));
        QStringList shown; // outlives the services
        KeychainVault vault;
        TestServices t(&vault);
        recordKeyringMessages(t.messageBar, shown);

        for (const char *token : {"first-t0k3n", "second-t0k3n"}) {
            bool signedIn = false;
            t.session.obtain(this, [&](SessionStore &store) {
                SessionStorageStep::run(t.context, store, signInAnswer(QLatin1String(token)), false);
                signedIn = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(signedIn, generousMs);
            QVERIFY(keyringRequestsAnswered());
        }
        t.session.flush();

        QCOMPARE(shown, expectedMessages);
        QCOMPARE(t.session.value(SessionKey::accessToken), QStringLiteral("second-t0k3n"));
        QCOMPARE(fileBytes(t.storePath()).contains("t0k3n"), tokenInFile);
        QVERIFY(fileBytes(t.storePath()).contains("ana@example.com"));
        m_keyring.stop();
        QCOMPARE(m_keyring.secrets(),
                 keyringPresent && expectedMessages.isEmpty() ? QStringList{"second-t0k3n"} : QStringList());
    }

private:
    PrivateKeyring m_keyring;
};

QTEST_MAIN(ClientKeyringTest)
#include "tst_clientkeyring.moc"
