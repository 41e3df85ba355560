/*
 * Tests the headless browser helper against scripted servers on loopback. An address is opened
 * through DesktopUrlLauncher with the helper's launcher program, and HeadlessBrowser is then asked
 * about the browser that this started: first waitForLaunch(), then title, address, status and
 * text. One test clicks a button of a consent form and follows the redirect from the provider's
 * server to the client's; the other opens two browsers and closes the newer one.
 */
#include "app/urllauncher.h"
#include "headlessbrowser.h"
#include "scriptedhttpserver.h"

#include <QTest>

using Answer = ScriptedHttpServer::Answer;
// Lets a test table have a column of this type and QFETCH read it back.
Q_DECLARE_METATYPE(Answer)

namespace {

Answer page(const QByteArray &title, const QByteArray &body, int status = 200)
{
    // Neither text is escaped: the body is meant to be HTML, the title plain words.
    return {status, "text/html; charset=utf-8",
            "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>"};
}

// A consent page as a sign-in provider shows it: two buttons posting the
// user's answer, which the provider sends on to `redirectBase` with a 302.
Answer consent(const ScriptedHttpServer::Request &request, const QByteArray &redirectBase)
{
    if (request.method == "POST" && request.target == "/decide?state=s1") {
        Answer redirect{302, {}, {}};
        // The posted body is already form-encoded, so it can serve as a query as it stands:
        // pressing Allow posts answer=allow and leads to /done?answer=allow&state=s1.
        redirect.headers = {{"Location", redirectBase + "/done?" + request.body + "&state=s1"}};
        return redirect;
    }
    // The tall paragraph moves the buttons far down the page, so a click has to reach a button
    // that may start out of view.
    return page("Consent", "<p style='height: 1500px'>Let the client use your account?</p>"
                           "<form method='post' action='/decide?state=s1'>"
                           "<button name='answer' value='allow'>Allow</button> "
                           "<button name='answer' value='deny'>Deny</button></form>");
}

QList<QByteArray> targetsStartingWith(const ScriptedHttpServer &server, const QByteArray &prefix)
{
    QList<QByteArray> targets;
    // Filtering by prefix leaves out what a browser asks for on its own, such as a site icon.
    for (const ScriptedHttpServer::Request &request : server.requests())
        if (request.target.startsWith(prefix))
            targets.append(request.target);
    return targets;
}

} // namespace

class tst_HeadlessBrowser : public QObject
{
    Q_OBJECT

private slots:
    void followsAClickThroughARedirect_data();
    void followsAClickThroughARedirect();
    void theNewestLaunchIsTheCurrentBrowser();
};

void tst_HeadlessBrowser::followsAClickThroughARedirect_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Answer>("finalAnswer");
    QTest::addColumn<QByteArray>("expectedTarget");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedStatus");

    const Answer signedIn = page("Signed in", "<h1>You are signed in</h1><p>Return to the client.</p>");
    QTest::newRow("allowed") << "Allow" << signedIn << QByteArray("/done?answer=allow&state=s1") << "Signed in"
                             << "Return to the client." << 200;
    QTest::newRow("denied") << "Deny" << signedIn << QByteArray("/done?answer=deny&state=s1") << "Signed in"
                            << "Return to the client." << 200;
    // An empty error answer: Chromium shows its own error page.
    QTest::newRow("server error") << "Allow" << Answer{500, {}, {}} << QByteArray("/done?answer=allow&state=s1")
                                  << "127.0.0.1" << "HTTP ERROR 500" << 500;
}

void tst_HeadlessBrowser::followsAClickThroughARedirect()
{
    QFETCH(QString, button);
    QFETCH(Answer, finalAnswer);
    QFETCH(QByteArray, expectedTarget);
    QFETCH(QString, expectedTitle);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedStatus);

    ScriptedHttpServer client;
    client.answerWith(finalAnswer);
    ScriptedHttpServer provider;
    provider.answerWith([&](const ScriptedHttpServer::Request &request) { return consent(request, client.baseUrl()); });
    // Declared after both servers and so destroyed before them: they can still answer while the
    // browser ends.
    HeadlessBrowser browser;
    const QUrl consentPage(QString::fromUtf8(provider.baseUrl() + "/consent"));

    QVERIFY(DesktopUrlLauncher(HeadlessBrowser::launcherProgram()).open(consentPage));
    QVERIFY(browser.waitForLaunch());
    QVERIFY(browser.waitForTitle("Consent"));
    QCOMPARE(browser.url(), consentPage);
    QCOMPARE(browser.lastStatus(), 200);
    QVERIFY(browser.clickButton(button));

    // In the rows that expect 200 the consent page's own status already satisfies this, so there
    // the title on the next line shows that the new page has come.
    QTRY_COMPARE(browser.lastStatus(), expectedStatus);
    QVERIFY(browser.waitForTitle(expectedTitle));
    // Comparing the whole list also proves that the form was submitted only once.
    QCOMPARE(targetsStartingWith(client, "/done"), QList<QByteArray>{expectedTarget});
    QCOMPARE(browser.url(), QUrl(QString::fromUtf8(client.baseUrl() + expectedTarget)));
    // Chromium's error page writes its text after its title.
    QTRY_VERIFY2(browser.bodyText().contains(expectedText), qPrintable(browser.bodyText()));
    QCOMPARE(browser.launchCount(), 1);
}

void tst_HeadlessBrowser::theNewestLaunchIsTheCurrentBrowser()
{
    ScriptedHttpServer server;
    // mid(1) drops the slash, so /first gets the title "first" and each browser can be told by its
    // title.
    server.answerWith([](const ScriptedHttpServer::Request &request) { return page(request.target.mid(1), {}); });
    HeadlessBrowser browser;
    DesktopUrlLauncher launcher(HeadlessBrowser::launcherProgram());

    QVERIFY(launcher.open(QUrl(QString::fromUtf8(server.baseUrl() + "/first"))));
    QVERIFY(browser.waitForLaunch());
    QVERIFY(browser.waitForTitle("first"));
    QVERIFY(launcher.open(QUrl(QString::fromUtf8(server.baseUrl() + "/second"))));
    QVERIFY(browser.waitForLaunch());
    QVERIFY(browser.waitForTitle("second"));
    QCOMPARE(browser.launchCount(), 2);

    // Closing the newest browser makes the one launched before it current again, still on its own
    // page.
    browser.close();
    QCOMPARE(browser.title(), "first");
}

QTEST_GUILESS_MAIN(tst_HeadlessBrowser)
#include "tst_headlessbrowser.moc"
