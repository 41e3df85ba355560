/*
 * Takes a Google sign-in from the consent address to the profile, with scripted answers in place
 * of Google's servers. Starting a flow records the consent address; the helpers read the redirect
 * address and state from it and build the request a browser would bring back. The flow then
 * exchanges the code at the token endpoint, answers the browser and reads the profile. Tests
 * follow this through the browser's answer, the requests the scripted server received, and the
 * profileRead and failed signals. The helpers use the address opened last, so a test with two
 * flows must save the first one's values before it starts the second.
 */
#include "browserreturn.h"
#include "scriptedhttpserver.h"
#include "testsupport.h"

#include "socialsignin/googlesignin.h"
#include "socialsignin/pkce.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

namespace {

const QByteArray tokens = R"({"access_token":"ya29.token","expires_in":3599,"scope":"email profile","token_type":"Bearer"})";
// The account id expected later is the 1098 inside the e-mail address's metadata, not the
// "people/1" of resourceName.
const QByteArray person = R"({"resourceName":"people/1",
    "emailAddresses":[{"metadata":{"primary":true,"source":{"type":"ACCOUNT","id":"1098"}},"value":"gina@demo.test"}],
    "names":[{"displayName":"Gina Garcia","familyName":"Garcia","givenName":"Gina"}],
    "photos":[{"url":"https://photos.test/gina.png"}]})";
// A distinctive text, so that searching the log and the consent address for it cannot match
// anything else by chance.
const QString secret = QStringLiteral("s3cret-of-the-client");

} // namespace

// One Google sign-in against a scripted token endpoint and People API on
// loopback, with the test in the browser's place.
class GoogleSignInTest : public QObject
{
    Q_OBJECT

private:
    // Replaced before each test, so recorded requests and scripted answers do not carry over to
    // the next one.
    std::unique_ptr<ScriptedHttpServer> m_google;
    QList<QUrl> m_opened;

    // The flow is already started when it is returned, so spies attached by the caller see only
    // what is emitted later. The consent address is never contacted; it is only recorded. The
    // token and People API addresses both lead to the scripted server, which must therefore exist
    // first.
    std::unique_ptr<GoogleSignIn> startFlow(bool browserOpens = true)
    {
        const QString base = QString::fromLatin1(m_google->baseUrl());
        auto flow = std::make_unique<GoogleSignIn>(
            GoogleEndpoints{QStringLiteral("https://consent.test/o/oauth2/auth"), base + "/token", base + "/"},
            GoogleClient{QStringLiteral("client-1.apps"), secret});
        flow->start([this, browserOpens](const QUrl &url) {
            m_opened.append(url);
            return browserOpens;
        });
        return flow;
    }

    // Needs at least one started flow, because last() must not be called on an empty list.
    QUrlQuery consentQuery() const { return QUrlQuery(m_opened.last()); }

    // The browser's return as the consent page would send it.
    QString redirect(const QString &query) const
    {
        QString redirectUri = consentQuery().queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        return redirectUri.replace(QStringLiteral("localhost"), QStringLiteral("127.0.0.1")) + "/?" + query;
    }

    QString stateSent() const { return consentQuery().queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded); }

    // Matches the beginning of the target, so "/v1/people/me" also finds the request with its
    // personFields query.
    QList<ScriptedHttpServer::Request> requestsTo(const QByteArray &path) const
    {
        QList<ScriptedHttpServer::Request> found;
        for (const auto &request : m_google->requests())
            if (request.target.startsWith(path))
                found.append(request);
        return found;
    }

private slots:
    void init()
    {
        m_opened.clear();
        m_google = std::make_unique<ScriptedHttpServer>();
        // Whatever does not go to "/token" is taken for the profile request. Tests of failures
        // replace this handler with their own.
        m_google->answerWith([](const ScriptedHttpServer::Request &request) {
            return ScriptedHttpServer::json(request.target.startsWith("/token") ? tokens : person);
        });
    }

    void signsInThroughTheLoopbackRedirect()
    {
        // Created before the flow, because the consent address and the browser's result are logged
        // during start().
        ConsoleCapture console;
        auto flow = startFlow();
        QSignalSpy profiles(flow.get(), &GoogleSignIn::profileRead);
        QSignalSpy failures(flow.get(), &GoogleSignIn::failed);

        // The consent address: the fields, then what the browser alone gets.
        QCOMPARE(m_opened.size(), 1);
        const QString opened = m_opened[0].toString(QUrl::FullyEncoded);
        // The raw text is compared at both ends to fix the order of the fields there. The values
        // between them differ from flow to flow and are read through the parsed query instead.
        QVERIFY2(opened.startsWith(QStringLiteral("https://consent.test/o/oauth2/auth?client_id=client-1.apps&response_type=code&redirect_uri=")), qPrintable(opened));
        QVERIFY2(opened.endsWith(QStringLiteral("&access_type=offline&prompt=select_account+consent")), qPrintable(opened));
        const QUrlQuery query = consentQuery();
        const QString redirectUri = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        QCOMPARE(redirectUri, flow->redirectUri());
        // The port has to be a real one, not 0, and the address carries no path or trailing slash.
        QVERIFY2(QRegularExpression(QStringLiteral("^http://localhost:[1-9][0-9]*$")).match(redirectUri).hasMatch(),
                 qPrintable(redirectUri));
        QCOMPARE(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("email profile"));
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        QVERIFY(stateSent().size() >= 16);

        // The log: the address with access_type only, and whether the browser opened.
        const QString logged = console.lines().join(u'\n');
        QVERIFY(console.contains(QStringLiteral("Please go to the following URL and grant access:")));
        // The logged address is the opened one without its last field, so it ends with
        // "&access_type=offline".
        QVERIFY(console.contains(QStringLiteral("  => ") + opened.chopped(QStringLiteral("&prompt=select_account+consent").size())));
        QVERIFY(console.contains(QStringLiteral("Authorization successful")));

        // The code travels percent-encoded as 4%2F0Acode and has to reach the token endpoint in
        // that same form, which is checked in the exchange below.
        const BrowserAnswer page = sendAsBrowser(redirect("state=" + stateSent() + "&code=4%2F0Acode&scope=email+profile"));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.contentType, QByteArray("text/html; charset=UTF-8"));
        QVERIFY(page.body.contains("<title>Authorization successful.</title>"));
        QVERIFY(page.body.contains("<h1 style=\"text-align:center;\">Application has successfully obtained access credentials</h1>"));
        QVERIFY(page.body.contains("<p style=\"text-align:center;\">This window can be closed now.</p>"));

        // The browser gets its page once the exchange has succeeded, before the profile is read,
        // so the profile has to be waited for.
        QTRY_COMPARE(profiles.size(), 1);
        QCOMPARE(failures.size(), 0);
        const auto profile = profiles[0][0].value<GoogleProfile>();
        QCOMPARE(profile.email, QStringLiteral("gina@demo.test"));
        QCOMPARE(profile.givenName, QStringLiteral("Gina"));
        QCOMPARE(profile.familyName, QStringLiteral("Garcia"));
        QCOMPARE(profile.avatar, QStringLiteral("https://photos.test/gina.png"));
        QCOMPARE(profile.accountId, QStringLiteral("1098"));

        // The exchange: six fields in order, and the verifier behind the challenge.
        const auto exchange = requestsTo("/token");
        QCOMPARE(exchange.size(), 1);
        QCOMPARE(exchange[0].method, QByteArray("POST"));
        // Splitting the raw body works because an "&" or "=" inside a form value would be
        // percent-encoded.
        const QList<QByteArray> fields = exchange[0].body.split('&');
        QStringList names;
        for (const QByteArray &field : fields)
            names.append(QString::fromLatin1(field.split('=').first()));
        QCOMPARE(names, QStringList({"client_id", "client_secret", "code", "code_verifier", "grant_type", "redirect_uri"}));
        QVERIFY(exchange[0].body.contains("code=4%2F0Acode&"));
        QVERIFY(exchange[0].body.contains("grant_type=authorization_code&"));
        // Index 3 is code_verifier by the order just checked. Hashing it again must give the
        // challenge that went out in the consent address, which ties the exchange to this sign-in.
        const QByteArray verifier = fields[3].split('=').last();
        QCOMPARE(QString::fromLatin1(Pkce::challengeFor(verifier)), query.queryItemValue(QStringLiteral("code_challenge")));

        const auto people = requestsTo("/v1/people/me");
        QCOMPARE(people.size(), 1);
        QCOMPARE(people[0].target, QByteArray("/v1/people/me?personFields=emailAddresses,names,photos"));
        QCOMPARE(people[0].header("Authorization"), QByteArray("Bearer ya29.token"));

        // The listener closed with the answer; the secret went only to the token endpoint.
        QVERIFY(!sendAsBrowser(redirect("state=" + stateSent() + "&code=again")).connected);
        // The first text was taken before the browser returned; reading the console again covers
        // the exchange and the profile request too.
        QVERIFY(!logged.contains(secret) && !console.lines().join(u'\n').contains(secret));
        QVERIFY(!opened.contains(secret));
    }

    void aBrowserReturnThatIsNotTheConsentsEndsTheSignIn_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query"); // "STATE" stands for the state sent
        QTest::addColumn<QString>("error");
        QTest::newRow("consent denied") << QByteArray("GET") << "error=access_denied&state=STATE"
                                        << "Google answered: access_denied";
        QTest::newRow("another state") << QByteArray("GET") << "state=forged&code=c1"
                                       << "the browser's return does not carry this sign-in's state";
        QTest::newRow("no state") << QByteArray("GET") << "code=c1"
                                  << "the browser's return does not carry this sign-in's state";
        QTest::newRow("no code") << QByteArray("GET") << "state=STATE" << "the browser's return carries no authorization code";
        QTest::newRow("empty code") << QByteArray("GET") << "state=STATE&code="
                                    << "the browser's return carries no authorization code";
        // State and code are both good here, so the method alone is the reason for the refusal.
        QTest::newRow("a POST") << QByteArray("POST") << "state=STATE&code=c1" << "the browser's return was not a GET request";
    }
    void aBrowserReturnThatIsNotTheConsentsEndsTheSignIn()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(QString, error);
        auto flow = startFlow();
        QSignalSpy failures(flow.get(), &GoogleSignIn::failed);
        // The state exists only after the flow has started, so the placeholder is filled in here:
        // "state=STATE&code=" becomes the real state with an empty code.
        const BrowserAnswer answer = sendAsBrowser(redirect(query.replace(QStringLiteral("STATE"), stateSent())), method);
        QCOMPARE(answer.status, 500);
        QCOMPARE(answer.body, QByteArray());
        // No waiting is needed: failed has been emitted by the time the browser has its answer.
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(), error);
        // A refused return must not cost a token request, and it closes the listener just as a
        // success does.
        QVERIFY(requestsTo("/token").isEmpty());
        QVERIFY(!sendAsBrowser(redirect("state=" + stateSent() + "&code=c2")).connected);
    }

    // The page status shows how far the flow came. A failed exchange gives the browser a 500,
    // while a failed profile request comes after the 200 page was already sent.
    void aFailedExchangeOrProfileEndsTheSignIn_data()
    {
        QTest::addColumn<ScriptedHttpServer::Answer>("tokenAnswer");
        QTest::addColumn<ScriptedHttpServer::Answer>("profileAnswer");
        QTest::addColumn<int>("pageStatus");
        QTest::addColumn<QString>("error");
        const auto okTokens = ScriptedHttpServer::json(tokens);
        const auto okPerson = ScriptedHttpServer::json(person);
        QTest::newRow("no scope") << ScriptedHttpServer::json(R"({"access_token":"t","token_type":"Bearer"})") << okPerson
                                  << 500 << "the token answer carries no scope";
        QTest::newRow("scope not a text") << ScriptedHttpServer::json(R"({"access_token":"t","scope":["email"]})")
                                          << okPerson << 500 << "the token answer carries no scope";
        QTest::newRow("no access token") << ScriptedHttpServer::json(R"({"scope":"email profile"})") << okPerson << 500
                                         << "the token answer carries no access token";
        // The line break in the description is turned into a blank, so the error stays on one
        // line: "Bad\nRequest" is reported as "Bad Request".
        QTest::newRow("refused code")
            << ScriptedHttpServer::json(R"({"error":"invalid_grant","error_description":"Bad\nRequest"})", 400)
            << okPerson << 500 << "the token exchange was refused (Bad Request)";
        QTest::newRow("not JSON") << ScriptedHttpServer::Answer{200, "text/html", "<html>"} << okPerson << 500
                                  << "the token exchange: The server's answer could not be read. Please try again later.";
        QTest::newRow("profile refused")
            << okTokens
            << ScriptedHttpServer::json(R"({"error":{"code":401,"message":"Request had invalid authentication credentials.","status":"UNAUTHENTICATED"}})", 401)
            << 200 << "the profile request was refused (Request had invalid authentication credentials.)";
        // Cutting the field together with its comma keeps the JSON valid, so the missing family
        // name is the only difference from the good answer.
        QTest::newRow("no family name")
            << okTokens << ScriptedHttpServer::json(QByteArray(person).replace(R"("familyName":"Garcia",)", "")) << 200
            << "the Google profile has no family name";
    }
    void aFailedExchangeOrProfileEndsTheSignIn()
    {
        QFETCH(ScriptedHttpServer::Answer, tokenAnswer);
        QFETCH(ScriptedHttpServer::Answer, profileAnswer);
        QFETCH(int, pageStatus);
        QFETCH(QString, error);
        // Replaces the handler from init(). The answers are captured by value, so the handler does
        // not depend on this function's variables.
        m_google->answerWith([=](const ScriptedHttpServer::Request &request) {
            return request.target.startsWith("/token") ? tokenAnswer : profileAnswer;
        });
        auto flow = startFlow();
        QSignalSpy failures(flow.get(), &GoogleSignIn::failed);
        QSignalSpy profiles(flow.get(), &GoogleSignIn::profileRead);
        QCOMPARE(sendAsBrowser(redirect("state=" + stateSent() + "&code=c1")).status, pageStatus);
        // In the profile rows the failure follows the page, so it may not have happened yet when
        // the browser's answer arrives.
        QTRY_COMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(), error);
        QCOMPARE(profiles.size(), 0);
    }

    // A second flow has its own listener, state and verifier; the first goes on.
    void twoSignInsKeepApart()
    {
        auto first = startFlow(false);
        const QString firstState = stateSent();
        // Saved before the second flow starts, since redirect() and stateSent() describe the
        // newest flow from then on. The text ends in "/?", so the query can simply be appended
        // later.
        const QString firstRedirect = redirect({});
        auto second = startFlow();
        QVERIFY(stateSent() != firstState);
        QVERIFY(redirect({}) != firstRedirect);
        QSignalSpy firstProfiles(first.get(), &GoogleSignIn::profileRead);
        QSignalSpy secondFailures(second.get(), &GoogleSignIn::failed);

        // The first flow's state at the second's listener is refused there only.
        QCOMPARE(sendAsBrowser(redirect("state=" + firstState + "&code=c1")).status, 500);
        QCOMPARE(secondFailures.size(), 1);
        QCOMPARE(sendAsBrowser(firstRedirect + "state=" + firstState + "&code=c1").status, 200);
        QTRY_COMPARE(firstProfiles.size(), 1);
    }

    // The browser may reach "localhost" on either loopback address.
    void listensOnBothLoopbackAddressesAtOnePort()
    {
        // Tries an IPv6 loopback port on a temporary server, which is gone again before the flow
        // starts.
        if (!QTcpServer().listen(QHostAddress::LocalHostIPv6))
            QSKIP("This system has no IPv6 loopback address.");
        auto flow = startFlow();
        QSignalSpy profiles(flow.get(), &GoogleSignIn::profileRead);
        // Only the host changes; the port stays the one from the redirect address, so both
        // loopback addresses must share it.
        const QString overIpv6 = redirect("state=" + stateSent() + "&code=c1").replace(QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"));
        QCOMPARE(sendAsBrowser(overIpv6).status, 200);
        QTRY_COMPARE(profiles.size(), 1);
    }

    // A browser that cannot be opened is logged; the flow still waits.
    void aBrowserThatCannotBeOpenedLeavesTheFlowWaiting()
    {
        ConsoleCapture console;
        auto flow = startFlow(false);
        QSignalSpy profiles(flow.get(), &GoogleSignIn::profileRead);
        QVERIFY(console.contains(QStringLiteral("Authorization failed")));
        // The address was recorded although the callback reported failure, so the return can still
        // be sent as if the user had opened it by hand.
        QCOMPARE(sendAsBrowser(redirect("state=" + stateSent() + "&code=c1")).status, 200);
        QTRY_COMPARE(profiles.size(), 1);
    }

    void deletingTheFlowClosesItsListener()
    {
        auto flow = startFlow();
        const QString address = redirect("state=" + stateSent() + "&code=c1");
        // The flow is destroyed while still waiting for the browser; the address stays usable
        // because it came from the recorded consent address.
        flow.reset();
        QVERIFY(!sendAsBrowser(address).connected);
    }
};

QTEST_GUILESS_MAIN(GoogleSignInTest)
#include "tst_googlesignin.moc"
