/*
 * Plays the browser for an Apple sign-in that listens on a loopback port. A test builds a flow and
 * starts it with a callback that records the address instead of opening it. It then sends HTTP
 * requests to the port the flow reports as its state. Signal spies and the answers show how the
 * flow reacted. The recorded addresses are shared by the helpers and emptied before each test.
 */
#include "browserreturn.h"
#include "testsupport.h"

#include "socialsignin/applesignin.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

// Compared byte for byte with the answer's body, so a change to the page's markup has to be made
// here as well.
const QByteArray successPage = "<html><h1 style=\"text-align:center;\">Authentication successful! You may close this "
                               "window and open your app now</h1></html>";

} // namespace

// One Apple sign-in, with the test in the browser's place.
class AppleSignInTest : public QObject
{
    Q_OBJECT

private:
    QList<QUrl> m_opened;

    // Leaves the flow unstarted, so that a test can attach its spies before start() emits
    // anything.
    static std::unique_ptr<AppleSignIn> makeFlow()
    {
        return std::make_unique<AppleSignIn>(AppleAuthorization{
            QStringLiteral("https://apple.test"), QStringLiteral("test.client"),
            QStringLiteral("https://provider.test/apple/callback")});
    }

    // The callback's result tells the flow whether a browser opened; false makes it emit
    // browserUnavailable.
    void start(AppleSignIn &flow, bool browserOpens = true)
    {
        flow.start([this, browserOpens](const QUrl &url) {
            m_opened.append(url);
            return browserOpens;
        });
    }

    std::unique_ptr<AppleSignIn> startFlow()
    {
        auto flow = makeFlow();
        start(*flow);
        return flow;
    }

    static QString listenerAddress(const AppleSignIn &flow, const QString &pathAndQuery)
    {
        return QStringLiteral("http://127.0.0.1:") + flow.state() + pathAndQuery;
    }

private slots:
    void init() { m_opened.clear(); }

    // Every flow, the first included, sends the port of its own listener.
    void theStateIsTheListenersPort()
    {
        ConsoleCapture console;
        // Keeping the flows alive keeps their listeners open, so twelve ports of the range are in
        // use at once.
        std::vector<std::unique_ptr<AppleSignIn>> flows;
        for (int i = 0; i < 12; ++i) {
            flows.push_back(startFlow());
            const AppleSignIn &flow = *flows.back();
            const int port = flow.state().toInt();
            QVERIFY2(port >= 50000 && port <= 50099, qPrintable(flow.state()));
            QCOMPARE(m_opened.last().toString(QUrl::FullyEncoded),
                     "https://apple.test/auth/authorize?response_type=code%20id_token&response_mode=form_post"
                     "&client_id=test.client&redirect_uri=https://provider.test/apple/callback&scope=name%20email&state="
                         + flow.state());
            QVERIFY(console.contains(QStringLiteral("Listening on localhost, port ") + flow.state()));
            QCOMPARE(sendAsBrowser(listenerAddress(flow, QStringLiteral("/favicon.ico"))).status, 404);
        }
    }

    // An icon request is turned away; the code that follows ends the flow.
    void waitsForTheRequestWithCode()
    {
        auto flow = startFlow();
        QSignalSpy codes(flow.get(), &AppleSignIn::codeReceived);
        const BrowserAnswer icon = sendAsBrowser(listenerAddress(*flow, QStringLiteral("/favicon.ico")));
        QCOMPARE(icon.status, 404);
        QCOMPARE(codes.size(), 0);

        // The path does not matter, only the code, which arrives percent-decoded: c%2B1%20x
        // becomes "c+1 x".
        const BrowserAnswer page = sendAsBrowser(listenerAddress(*flow, QStringLiteral("/any/path?code=c%2B1%20x")));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
        QCOMPARE(page.body, successPage);
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes[0][0].toString(), QStringLiteral("c+1 x"));

        // The listener closed after the first code.
        QVERIFY(!sendAsBrowser(listenerAddress(*flow, QStringLiteral("/?code=second"))).connected);
        QCOMPARE(codes.size(), 1);
    }

    void aBrowserThatCannotBeOpenedLeavesTheListenerOpen()
    {
        auto flow = makeFlow();
        // Both spies must exist before start(), because browserUnavailable is checked right after
        // it without waiting.
        QSignalSpy codes(flow.get(), &AppleSignIn::codeReceived);
        QSignalSpy unavailable(flow.get(), &AppleSignIn::browserUnavailable);
        start(*flow, false);
        QCOMPARE(unavailable.size(), 1);
        QCOMPARE(sendAsBrowser(listenerAddress(*flow, QStringLiteral("/?code=late"))).status, 200);
        QCOMPARE(codes.size(), 1);
    }

    // With every port of the range taken, the flow cannot start.
    void aTakenPortFailsTheFlow()
    {
        std::vector<std::unique_ptr<QTcpServer>> taken;
        for (int port = AppleSignIn::firstPort; port < AppleSignIn::firstPort + AppleSignIn::portCount; ++port) {
            auto server = std::make_unique<QTcpServer>();
            // A port that cannot be bound here is already in use, which serves the test equally
            // well.
            if (server->listen(QHostAddress::LocalHost, quint16(port)))
                taken.push_back(std::move(server));
        }
        auto flow = makeFlow();
        QSignalSpy failures(flow.get(), &AppleSignIn::failed);
        start(*flow);
        QCOMPARE(failures.size(), 1);
        // The text stops at "port 500" because the ports from 50000 to 50099 share that beginning.
        QVERIFY2(failures[0][0].toString().startsWith(QStringLiteral("the sign-in listener could not be opened: cannot listen on 127.0.0.1 port 500")),
                 qPrintable(failures[0][0].toString()));
        QVERIFY(m_opened.isEmpty());
    }

    void deletingTheFlowClosesItsListener()
    {
        auto flow = startFlow();
        // Built before the reset, since the port is read from the flow itself.
        const QString address = listenerAddress(*flow, QStringLiteral("/?code=c"));
        flow.reset();
        QVERIFY(!sendAsBrowser(address).connected);
    }
};

QTEST_GUILESS_MAIN(AppleSignInTest)
#include "tst_applesignin.moc"
