#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <vector>

class DevToolsConnection;

// Acts as the user in the headless Chromium that the client opened through
// the launcher `launcherProgram()` (tests/support/headless-chromium, the
// client's TAVRINVPN_BROWSER in a test). While it lives, the launcher puts
// each browser's profile in a temporary folder of its own, where this class
// finds the browser and drives its page through the DevTools protocol.
//
// Every launch starts a new browser; the newest one `waitForLaunch` found is
// the current one, which every other call acts on. All waits spin the event
// loop, so the client under test keeps running in the same process. The
// destructor closes every browser the launcher started.
//
// One instance at a time: it owns the environment variable
// TAVRINVPN_TEST_BROWSER_DIR.
class HeadlessBrowser
{
public:
    HeadlessBrowser();
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser &) = delete;
    HeadlessBrowser &operator=(const HeadlessBrowser &) = delete;

    static QString launcherProgram();

    // How many browsers the launcher started so far.
    int launchCount() const;

    // Waits until a browser newer than the current one has opened its page and
    // connects to that page; false (with a warning) when none did in time.
    bool waitForLaunch(int timeoutMs = 20000);

    // Waits until the JavaScript expression is true in the current page
    // (evaluated again after every navigation).
    bool waitForPage(const QString &expression, int timeoutMs = 10000);
    bool waitForTitle(const QString &title, int timeoutMs = 10000);

    QString title();
    // The address of the page shown, also when it is the browser's error page.
    QUrl url();
    QString bodyText();
    // The value of a JavaScript expression (a promise is awaited); invalid,
    // with a warning, when it threw or the page is gone.
    QVariant evaluate(const QString &expression);

    // Waits for a visible button, submit input or link whose text is exactly
    // `text`, scrolls it into view and clicks its centre with the mouse.
    bool clickButton(const QString &text, int timeoutMs = 10000);

    // The HTTP status of the current page's document (after redirects); 0
    // when it is not known.
    int lastStatus();

    // Closes the current browser (Browser.close, then signals if it stays);
    // the one connected before it, if any, is current again.
    void close();

private:
    struct Launch;
    struct Evaluation
    {
        QVariant value;
        QString error; // empty when the expression ran
    };

    Evaluation evaluateInPage(const QString &expression);
    std::unique_ptr<Launch> connectToLaunch(int number, const QDeadlineTimer &deadline);
    void closeBrowser(Launch &launch);

    QTemporaryDir m_folder;
    std::vector<std::unique_ptr<Launch>> m_launches; // those connected, oldest first
    int m_launchesSeen = 0;                          // the newest launch waitForLaunch took
};
