/*
 * Drives the sign-in screen through its own methods against a scripted HTTP server and checks what
 * it sends, shows, stores and opens next. Before each test the backend is started first and the
 * services second, because the services' configuration text contains the backend's address;
 * afterwards both go in the opposite order. Opening the screen already sends a request, so a test
 * that needs other answers, stored keys or another configuration sets them up before it calls
 * openLogin(). Answers arrive through the event loop, which is why their effects are polled with
 * the QTRY macros, while field checks take effect at once and are compared directly.
 */
#include "scriptedhttpserver.h"
#include "testsupport.h"

#include "screens/login/loginscreen.h"
#include "screens/login/sessionstoragestep.h"
#include "screens/screenfactory.h"

#include <QDir>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The successful sign-in answer. The id is a JSON number here, but the session is later expected
// to hold it as the text "42".
const QByteArray signedIn = R"({"success":true,"access_token":"tok-123","user":{"id":42,"email":"one@demo.test"}})";

} // namespace

// The sign-in screen against a scripted backend on loopback.
class LoginScreenTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_services, so that even without cleanup() the services would be destroyed
    // while the backend still exists.
    std::unique_ptr<ScriptedHttpServer> m_backend;
    std::unique_ptr<TestServices> m_services;

    // The navigation history takes the screen over, so the returned pointer is only borrowed and
    // holds as long as the screen stays in the history. It is null if the screen on top is not a
    // LoginScreen.
    LoginScreen *openLogin()
    {
        m_services->navigation.push(createScreen(m_services->context, Screen::Kind::Login));
        return qobject_cast<LoginScreen *>(m_services->navigation.top());
    }

    // The requests the backend got for `path` (the sign-in screen also asks
    // for the social sign-in settings when it opens).
    QList<ScriptedHttpServer::Request> requestsFor(const QByteArray &path) const
    {
        // Compares the whole target, so a path with a query attached would not match. The requests
        // are copied, and the result is a snapshot that later requests do not change.
        QList<ScriptedHttpServer::Request> found;
        for (const auto &request : m_backend->requests())
            if (request.target == path)
                found.append(request);
        return found;
    }

private slots:
    void init()
    {
        m_backend = std::make_unique<ScriptedHttpServer>();
        // The default answers: a target ending in /getsocialloginurl gets the settings, everything
        // else the successful sign-in. That includes whatever the screen opened after the sign-in
        // asks for. The settings leave out a redirect address for Apple on purpose, since the
        // first test checks how a missing value reads.
        m_backend->answerWith([](const ScriptedHttpServer::Request &request) {
            if (request.target.endsWith("/getsocialloginurl"))
                return ScriptedHttpServer::json(
                    R"({"success":true,"googleclientid":"gid","googlesecret":"gsecret","appleclientid":"aid"})");
            return ScriptedHttpServer::json(signedIn);
        });
        // BASEURL is the site behind the website links; BASEURL_API points at the scripted
        // backend. The "/api" added here is why the tests look for targets such as "/api/login".
        m_services = std::make_unique<TestServices>(
            nullptr, "BASEURL=https://provider.test\nBASEURL_API=" + m_backend->baseUrl() + "/api\n");
    }

    void cleanup()
    {
        // The services go first, because they may still have requests open to the backend.
        m_services.reset();
        m_backend.reset();
    }

    void opensWithTheSocialSettingsInMemory()
    {
        // Has to exist before the screen opens, or lines written while the settings load would
        // escape the check for the secret at the end.
        ConsoleCapture console;
        LoginScreen *login = openLogin();
        // Only this first value is polled. The others come from the same answer, so once it is
        // there they can be compared directly.
        QTRY_COMPARE(login->socialSettings().googleClientId, QStringLiteral("gid"));
        QCOMPARE(login->socialSettings().googleSecret, QStringLiteral("gsecret"));
        QCOMPARE(login->socialSettings().appleRedirect, QString()); // missing reads as empty
        const auto requests = requestsFor("/api/getsocialloginurl");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("Accept"), QByteArray("application/json"));
        // The secret may be held in memory, as checked above, but must not turn up in any line of
        // console output.
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(QStringLiteral("gsecret")), qPrintable(line));
    }

    // Rows for the test of the same name, paired by Qt Test through the _data ending. A message in
    // the answer is shown word for word; without one the screen falls back to a sentence of its
    // own.
    void aFailedSocialSettingsAnswerIsShown_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("provider's message") << QByteArray(R"({"success":false,"message":"Social login is disabled."})")
                                            << "Social login is disabled.";
        QTest::newRow("no message") << QByteArray(R"({"success":false})")
                                    << "Google and Apple sign-in settings could not be loaded.";
    }
    void aFailedSocialSettingsAnswerIsShown()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        // Replaces the handler from init() before the screen opens, because the settings are
        // requested on opening.
        m_backend->answerWith(ScriptedHttpServer::json(answer, 500));
        LoginScreen *login = openLogin();
        QTRY_COMPARE(m_services->messageBar.text(), message);
        QCOMPARE(login->socialSettings().googleClientId, QString()); // the buttons work with empty settings
    }

    // With both fields empty the user name is the one complained about, so the e-mail is checked
    // before the password.
    void validatesBeforeSending_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("both empty") << "" << "" << "Please enter username.";
        QTest::newRow("no e-mail") << "" << "secret" << "Please enter username.";
        QTest::newRow("no password") << "one@demo.test" << "" << "Please enter password.";
    }
    void validatesBeforeSending()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        LoginScreen *login = openLogin();
        login->setEmail(email);
        login->setPassword(password);
        login->login();
        // Compared without polling: the check runs inside login(), before anything is sent, and so
        // the screen never enters its loading state.
        QCOMPARE(m_services->messageBar.text(), message);
        QVERIFY(!login->isLoading());
        // An absent request cannot be polled for, so a wrongly sent one gets 50 ms to arrive. Only
        // /api/login is looked at, since the request for the social settings is expected.
        QTest::qWait(50);
        QVERIFY(requestsFor("/api/login").isEmpty());
    }

    void sendsTheTextsAsTyped()
    {
        LoginScreen *login = openLogin();
        // A single blank is not empty, so it passes the check for a missing user name. It must
        // also arrive as a blank, which shows that the text is not trimmed.
        login->setEmail(QStringLiteral(" "));
        login->setPassword(QStringLiteral("p&ss=w+rd x Ü"));
        login->login();
        QVERIFY(login->isLoading());
        QTRY_COMPARE(requestsFor("/api/login").size(), 1);
        // In a form body a space may be written as "+", while a typed plus is written as "%2B".
        // QUrlQuery leaves "+" as it is, so it is turned into "%20" before parsing: "rd+x" becomes
        // "rd%20x" and decodes to "rd x", and the plus in "w+rd" survives because it was still
        // encoded at that point.
        const QUrlQuery form(QString::fromUtf8(requestsFor("/api/login")[0].body).replace(QLatin1Char('+'), QStringLiteral("%20")));
        QCOMPARE(form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded), QStringLiteral(" "));
        QCOMPARE(form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QStringLiteral("p&ss=w+rd x Ü"));
    }

    void aRefusedSignInShowsWhyAndKeepsTheFields_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("provider's message")
            << QByteArray(R"({"success":false,"message":"These credentials do not match our records."})")
            << "These credentials do not match our records.";
        // The text "true" does not count as success; only the JSON boolean does. The message that
        // came with it is still shown.
        QTest::newRow("success as text") << QByteArray(R"({"success":"true","message":"No."})") << "No.";
        QTest::newRow("no message") << QByteArray(R"({"success":false})") << "Sign in failed. Please try again.";
        // Success needs an access token as well. Without one the answer is handled like a refusal,
        // although it says true and names a user.
        QTest::newRow("success without a token")
            << QByteArray(R"({"success":true,"user":{"id":1,"email":"a@b"}})") << "Sign in failed. Please try again.";
        // The empty message is a marker for the test: any text will do, as the wording comes from
        // another layer.
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << "";
    }
    void aRefusedSignInShowsWhyAndKeepsTheFields()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        m_backend->answerWith(ScriptedHttpServer::json(answer, 401));
        LoginScreen *login = openLogin();
        login->setEmail(QStringLiteral("one@demo.test"));
        login->setPassword(QStringLiteral("wrong"));
        login->login();
        // The end of loading marks the point where the answer has been handled, so the message,
        // the fields and the session can be compared directly after it.
        QTRY_VERIFY(!login->isLoading());
        if (message.isEmpty())
            QVERIFY(!m_services->messageBar.text().isEmpty()); // the request layer's own sentence
        else
            QCOMPARE(m_services->messageBar.text(), message);
        QCOMPARE(login->email(), QStringLiteral("one@demo.test"));
        QCOMPARE(login->password(), QStringLiteral("wrong"));
        QCOMPARE(m_services->navigation.top(), login);
        QVERIFY(!m_services->session.contains(SessionKey::accessToken));
    }

    void storesTheSessionAndClearsLeftoverConfigurations()
    {
        // The client's own temporary folder, where the sign-in looks for leftovers. The files have
        // to be in place before login() is called.
        const QDir temp(m_services->client.tempFolder().path());
        // A QVERIFY that fails in here leaves only the lambda, not the test function, but the
        // failure is still recorded.
        const auto touch = [](const QString &path) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        // Only files directly in the folder whose names end in lower-case ".ovpn" are to go:
        // 57.ovpn and the bare .ovpn. The other spelling, the other suffix, the directory with a
        // matching name and the file one level down must all stay.
        touch(temp.filePath(QStringLiteral("57.ovpn")));
        touch(temp.filePath(QStringLiteral(".ovpn")));
        touch(temp.filePath(QStringLiteral("UPPER.OVPN")));
        touch(temp.filePath(QStringLiteral("notes.txt")));
        QVERIFY(temp.mkpath(QStringLiteral("folder.ovpn")));
        QVERIFY(temp.mkpath(QStringLiteral("sub")));
        touch(temp.filePath(QStringLiteral("sub/deep.ovpn")));

        // Leftovers of an earlier session. The e-mail is to be overwritten and the other three
        // kept. No isConnected key is seeded, so the sign-in leads to the Vpn screen rather than
        // back to a connection.
        m_services->seed([](SessionStore &store) {
            store.set(SessionKey::email, QStringLiteral("old@demo.test"));
            store.set(SessionKey::serverId, 9);
            store.set(SessionKey::serviceId, QStringLiteral("57"));
            store.set(SessionKey::darkMode, true);
        });
        LoginScreen *login = openLogin();
        login->setEmail(QStringLiteral("one@demo.test"));
        login->setPassword(QStringLiteral("demo-one"));
        QStringList written;
        // Connected after the seeding and the opening, so that the list starts with the keys the
        // sign-in itself writes, in their order.
        connect(&m_services->session, &SessionStore::changed, this, [&](const QString &key) { written << key; });
        login->login();
        // The second screen opens at the end of the sign-in, so once the depth is 2 the writes and
        // the removal of the files are done.
        QTRY_COMPARE(m_services->navigation.depth(), 2);
        // (the services screen opened next writes its own keys after these)
        QCOMPARE(written.mid(0, 4), (QStringList{QStringLiteral("accesstoken"), QStringLiteral("email"), QStringLiteral("userid"),
                                       QStringLiteral("firsttimelogin")}));

        QVERIFY(!QFile::exists(temp.filePath(QStringLiteral("57.ovpn"))));
        QVERIFY(!QFile::exists(temp.filePath(QStringLiteral(".ovpn"))));
        for (const char *stays : {"UPPER.OVPN", "notes.txt", "folder.ovpn", "sub/deep.ovpn"})
            QVERIFY2(QFileInfo::exists(temp.filePath(QString::fromLatin1(stays))), stays);

        SessionStore &store = m_services->session;
        QCOMPARE(store.value(SessionKey::accessToken), QStringLiteral("tok-123"));
        QCOMPARE(store.value(SessionKey::email), QStringLiteral("one@demo.test"));
        QCOMPARE(store.value(SessionKey::userId), QStringLiteral("42"));
        QCOMPARE(store.value(SessionKey::firstTimeLogin), 1);
        // The service and server chosen last, and the theme, are kept.
        QCOMPARE(store.value(SessionKey::serviceId), QStringLiteral("57"));
        QCOMPARE(store.value(SessionKey::serverId), 9);
        QCOMPARE(store.value(SessionKey::darkMode), true);
        // The sign-in screen stays beneath the next one.
        QCOMPARE(m_services->navigation.at(0), login);
        QCOMPARE(m_services->navigation.top()->kind(), Screen::Kind::Vpn);
    }

    // An invalid QVariant stands for a key that is not stored, which differs from a stored 0. A
    // connection is resumed only for a recorded 1; the stored service "57" then becomes the number
    // 57, and a missing service becomes 0. In the other rows the Vpn screen opens without an
    // argument, even though a service is stored.
    void resumesTheConnectionOnlyWhenOneWasUp_data()
    {
        QTest::addColumn<QVariant>("isConnected");
        QTest::addColumn<QVariant>("serviceId");
        QTest::addColumn<Screen::Kind>("next");
        QTest::addColumn<QVariant>("argument");
        QTest::newRow("connected, service 57") << QVariant(qint64(1)) << QVariant(QStringLiteral("57"))
                                               << Screen::Kind::ServiceDetail << QVariant(qint64(57));
        QTest::newRow("connected, no service") << QVariant(qint64(1)) << QVariant() << Screen::Kind::ServiceDetail
                                               << QVariant(qint64(0));
        QTest::newRow("picked, not connected") << QVariant(qint64(0)) << QVariant(QStringLiteral("57"))
                                               << Screen::Kind::Vpn << QVariant();
        QTest::newRow("nothing recorded") << QVariant() << QVariant(QStringLiteral("57")) << Screen::Kind::Vpn
                                          << QVariant();
    }
    void resumesTheConnectionOnlyWhenOneWasUp()
    {
        QFETCH(QVariant, isConnected);
        QFETCH(QVariant, serviceId);
        QFETCH(Screen::Kind, next);
        QFETCH(QVariant, argument);
        m_services->seed([&](SessionStore &store) {
            if (isConnected.isValid())
                store.set(SessionKey::isConnected, isConnected.toLongLong());
            if (serviceId.isValid())
                store.set(SessionKey::serviceId, serviceId.toString());
        });
        LoginScreen *login = openLogin();
        login->setEmail(QStringLiteral("one@demo.test"));
        login->setPassword(QStringLiteral("demo-one"));
        login->login();
        QTRY_COMPARE(m_services->navigation.depth(), 2);
        QCOMPARE(m_services->navigation.top()->kind(), next);
        QCOMPARE(m_services->navigation.top()->argument(), argument);
        // The sign-in neither creates the key where it was absent nor removes it where it was
        // present.
        QCOMPARE(m_services->session.value(SessionKey::isConnected).has_value(), isConnected.isValid());
    }

    void eachPressIsItsOwnSignIn()
    {
        LoginScreen *login = openLogin();
        login->setEmail(QStringLiteral("one@demo.test"));
        login->setPassword(QStringLiteral("demo-one"));
        login->login();
        // Neither press cancels the other. Both requests succeed and each opens a screen, so the
        // depth goes from 1 to 3.
        login->login(); // still pressable while loading
        QTRY_COMPARE(requestsFor("/api/login").size(), 2);
        QTRY_COMPARE(m_services->navigation.depth(), 3);
    }

    void aBackendThatCannotBeReachedEndsTheLoading()
    {
        // The server closes the connection instead of replying, for the social settings as well as
        // for the sign-in. Loading must end all the same, with some message and no new screen.
        m_backend->answerWith(ScriptedHttpServer::Answer{0, {}, {}, ScriptedHttpServer::Answer::Kind::Close});
        LoginScreen *login = openLogin();
        login->setEmail(QStringLiteral("one@demo.test"));
        login->setPassword(QStringLiteral("demo-one"));
        login->login();
        QTRY_VERIFY(!login->isLoading());
        QVERIFY(!m_services->messageBar.text().isEmpty());
        QCOMPARE(m_services->navigation.depth(), 1);
    }

    // The link column holds the name of the method to call. The failure texts differ from link to
    // link and are compared exactly, so they cannot be derived from the address.
    void websiteLinks_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("failure");
        QTest::newRow("sign up") << QByteArray("openSignUp") << "https://provider.test/auth/signup"
                                 << "Could not launch provider.test/auth/signup";
        QTest::newRow("forgot password") << QByteArray("openForgotPassword")
                                         << "https://provider.test/auth/forgot-password"
                                         << "Could not launch https://provider.test";
        QTest::newRow("privacy") << QByteArray("openPrivacyPolicy") << "https://provider.test/privacy-policy"
                                 << "Could not launch";
        QTest::newRow("terms") << QByteArray("openTermsOfService") << "https://provider.test/terms-conditions"
                               << "Could not launch";
    }
    void websiteLinks()
    {
        QFETCH(QByteArray, link);
        QFETCH(QString, address);
        QFETCH(QString, failure);
        LoginScreen *login = openLogin();
        // Called by name through the meta-object system; the call returns false for a name that
        // does not exist, so a misspelt row fails here.
        QVERIFY(QMetaObject::invokeMethod(login, link.constData()));
        // value(0) yields an empty QUrl when nothing was opened, so the comparison fails instead
        // of reading past the end of the list.
        QCOMPARE(m_services->urlLauncher.opened.value(0), QUrl(address));
        QVERIFY(!m_services->messageBar.isShown());

        // From here on the launcher reports failure, and the same link has to produce its message.
        m_services->urlLauncher.opens = false;
        QVERIFY(QMetaObject::invokeMethod(login, link.constData()));
        QCOMPARE(m_services->messageBar.text(), failure);
    }

    void aMissingApiAddressStopsTheScreen()
    {
        // Replaces the services from init() with ones whose configuration lacks BASEURL_API. The
        // backend keeps running, so that any request that still reached it would be seen.
        m_services = std::make_unique<TestServices>(nullptr, "BASEURL=https://provider.test\n");
        LoginScreen *login = openLogin();
        QVERIFY(login->configurationError().contains(QStringLiteral("BASEURL_API")));
        // Both fields are filled, so the message that follows cannot come from the checks for
        // empty fields.
        login->setEmail(QStringLiteral("a"));
        login->setPassword(QStringLiteral("b"));
        login->login();
        QVERIFY(!login->isLoading());
        QVERIFY(m_services->messageBar.text().contains(QStringLiteral("BASEURL_API")));
        QTest::qWait(50);
        // Looks at every request, not only the sign-in: the social settings must not be asked for
        // either.
        QVERIFY(m_backend->requests().isEmpty());
    }
};

QTEST_MAIN(LoginScreenTest)
#include "tst_loginscreen.moc"
