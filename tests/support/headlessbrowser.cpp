#include "headlessbrowser.h"

#include "devtoolsconnection.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

#include <signal.h>

struct HeadlessBrowser::Launch
{
    int number = 0;
    QString profile;
    DevToolsConnection connection;
    QString session; // the DevTools session of its page
    QString mainFrame;
    int status = 0; // of the main frame's latest document; 0 until one arrived while connected
};

namespace {

bool waitUntil(const std::function<bool()> &done, const QDeadlineTimer &deadline)
{
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The process id the launcher wrote into the profile: Chromium's, as the
// launcher became Chromium.
qint64 browserProcess(const QString &profile)
{
    return fileText(profile + QStringLiteral("/pid")).trimmed().toLongLong();
}

// Whether the process is gone. A test that is the init of its own process
// namespace is the parent of the detached browser and never collects it, so
// a zombie counts as gone.
bool processEnded(qint64 pid)
{
    const QString stat = fileText(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(u')') + 2, 1) == u"Z";
}

// Ends the launcher's process (by then Chromium itself), if it still runs:
// first asked to end, killed when it does not.
void endProcess(qint64 pid)
{
    if (pid <= 0)
        return;
    for (int signal : {SIGTERM, SIGKILL}) {
        if (processEnded(pid))
            return;
        ::kill(pid_t(pid), signal);
        waitUntil([pid] { return processEnded(pid); }, QDeadlineTimer(3000));
    }
}

// The page the browser opened for its address: Chromium may list its page
// as about:blank until the address's navigation has begun.
QString openedPageTarget(DevToolsConnection &connection)
{
    const DevToolsConnection::Answer answer = connection.call(QStringLiteral("Target.getTargets"));
    for (const QJsonValue &target : answer.result.value("targetInfos").toArray()) {
        const QJsonObject info = target.toObject();
        if (info.value("type").toString() == u"page" && info.value("url").toString() != u"about:blank")
            return info.value("targetId").toString();
    }
    return {};
}

bool isNavigationInProgress(const QString &error)
{
    return error.contains(u"context was destroyed") || error.contains(u"Cannot find default execution context")
        || error.contains(u"Inspected target navigated");
}

QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The centre of the first visible button, submit input or link with exactly
// this text, scrolled into view; or why there is none to click.
QString buttonCentreScript(const QString &text)
{
    return QStringLiteral(R"((() => {
    const wanted = %1;
    const visibleText = (element) =>
        (element.tagName === 'INPUT' ? element.value : element.innerText).replace(/\s+/g, ' ').trim();
    for (const element of document.querySelectorAll('button, input[type=submit], input[type=button], a')) {
        if (visibleText(element) !== wanted || element.getClientRects().length === 0)
            continue;
        element.scrollIntoView({block: 'center', inline: 'center'});
        const box = element.getBoundingClientRect();
        const x = box.left + box.width / 2, y = box.top + box.height / 2;
        return element.contains(document.elementFromPoint(x, y)) ? {x, y} : 'covered by another element';
    }
    return 'not on the page';
})())")
        .arg(jsonString(text));
}

} // namespace

HeadlessBrowser::HeadlessBrowser()
{
    qputenv("TAVRINVPN_TEST_BROWSER_DIR", QFile::encodeName(m_folder.path()));
}

HeadlessBrowser::~HeadlessBrowser()
{
    while (!m_launches.empty())
        close();
    // Also those that were never connected.
    for (int number = 1; number <= launchCount(); ++number)
        endProcess(browserProcess(m_folder.filePath(QString::number(number))));
    // Chromium's helper processes may still be writing for a moment after the browser itself ended.
    waitUntil([this] { return m_folder.remove(); }, QDeadlineTimer(5000));
    qunsetenv("TAVRINVPN_TEST_BROWSER_DIR");
}

QString HeadlessBrowser::launcherProgram()
{
    return QStringLiteral(TAVRINVPN_HEADLESS_CHROMIUM);
}

int HeadlessBrowser::launchCount() const
{
    // The launcher numbers its profiles 1, 2, ... without gaps.
    int count = 0;
    while (QFile::exists(m_folder.filePath(QString::number(count + 1))))
        ++count;
    return count;
}

bool HeadlessBrowser::waitForLaunch(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Only a launch newer than every one seen so far counts, also after a
    // close or a launch that never opened its page.
    const int current = m_launchesSeen;
    if (!waitUntil([&] { return launchCount() > current; }, deadline)) {
        qWarning("No browser was launched");
        return false;
    }
    // A later launch replaces one that is still starting.
    const int number = launchCount();
    m_launchesSeen = number;
    std::unique_ptr<Launch> launch = connectToLaunch(number, deadline);
    if (!launch) {
        const QStringList console =
            fileText(m_folder.filePath(QStringLiteral("%1/console.log").arg(number))).split(u'\n');
        qWarning().noquote() << "Browser" << number << "did not open its page; its last words:\n"
                             << console.mid(qMax(0, console.size() - 6)).join(u'\n');
        return false;
    }
    m_launches.push_back(std::move(launch));
    return true;
}

std::unique_ptr<HeadlessBrowser::Launch> HeadlessBrowser::connectToLaunch(int number, const QDeadlineTimer &deadline)
{
    auto launch = std::make_unique<Launch>();
    launch->number = number;
    launch->profile = m_folder.filePath(QString::number(number));
    // Chromium writes the port, then the browser endpoint's path.
    QStringList activePort;
    if (!waitUntil(
            [&] {
                activePort = fileText(launch->profile + QStringLiteral("/DevToolsActivePort")).split(u'\n');
                return activePort.size() >= 2 && !activePort[1].isEmpty();
            },
            deadline))
        return nullptr;
    const QUrl endpoint(QStringLiteral("ws://127.0.0.1:%1%2").arg(activePort[0], activePort[1]));
    if (!launch->connection.open(endpoint, int(deadline.remainingTime())))
        return nullptr;
    QString target;
    if (!waitUntil([&] { return !(target = openedPageTarget(launch->connection)).isEmpty(); }, deadline))
        return nullptr;
    const DevToolsConnection::Answer attached = launch->connection.call(
        QStringLiteral("Target.attachToTarget"), {{"targetId", target}, {"flatten", true}});
    launch->session = attached.result.value("sessionId").toString();
    launch->mainFrame = launch->connection.call(QStringLiteral("Page.getFrameTree"), {}, launch->session)
                            .result.value("frameTree").toObject().value("frame").toObject().value("id").toString();
    Launch *raw = launch.get();
    QObject::connect(&launch->connection, &DevToolsConnection::eventReceived, &launch->connection,
                     [raw](const QString &method, const QJsonObject &params, const QString &session) {
                         if (session == raw->session && method == u"Network.responseReceived"
                             && params.value("type").toString() == u"Document"
                             && params.value("frameId").toString() == raw->mainFrame)
                             raw->status = params.value("response").toObject().value("status").toInt();
                     });
    if (!launch->connection.call(QStringLiteral("Network.enable"), {}, launch->session).error.isEmpty())
        return nullptr;
    return launch;
}

HeadlessBrowser::Evaluation HeadlessBrowser::evaluateInPage(const QString &expression)
{
    if (m_launches.empty())
        return {{}, QStringLiteral("no browser is connected")};
    Launch &launch = *m_launches.back();
    const QJsonObject params{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
    // A navigation replaces the page's JavaScript context: evaluated again in the new one.
    const QDeadlineTimer deadline(5000);
    DevToolsConnection::Answer answer;
    waitUntil(
        [&] {
            answer = launch.connection.call(QStringLiteral("Runtime.evaluate"), params, launch.session);
            return !isNavigationInProgress(answer.error);
        },
        deadline);
    if (!answer.error.isEmpty())
        return {{}, answer.error};
    if (answer.result.contains("exceptionDetails")) {
        const QJsonObject details = answer.result.value("exceptionDetails").toObject();
        const QString description = details.value("exception").toObject().value("description").toString();
        return {{}, description.isEmpty() ? details.value("text").toString() : description};
    }
    return {answer.result.value("result").toObject().value("value").toVariant(), {}};
}

QVariant HeadlessBrowser::evaluate(const QString &expression)
{
    const Evaluation evaluation = evaluateInPage(expression);
    if (!evaluation.error.isEmpty())
        qWarning().noquote() << "The page could not evaluate" << expression << ":" << evaluation.error;
    return evaluation.value;
}

bool HeadlessBrowser::waitForPage(const QString &expression, int timeoutMs)
{
    return waitUntil([&] { return evaluateInPage(expression).value.toBool(); }, QDeadlineTimer(timeoutMs));
}

bool HeadlessBrowser::waitForTitle(const QString &title, int timeoutMs)
{
    return waitForPage(QStringLiteral("document.title === %1").arg(jsonString(title)), timeoutMs);
}

QString HeadlessBrowser::title()
{
    return evaluate(QStringLiteral("document.title")).toString();
}

QString HeadlessBrowser::bodyText()
{
    return evaluate(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

QUrl HeadlessBrowser::url()
{
    if (m_launches.empty())
        return {};
    Launch &launch = *m_launches.back();
    const QJsonObject history =
        launch.connection.call(QStringLiteral("Page.getNavigationHistory"), {}, launch.session).result;
    const QJsonArray entries = history.value("entries").toArray();
    return QUrl(entries.at(history.value("currentIndex").toInt()).toObject().value("url").toString());
}

bool HeadlessBrowser::clickButton(const QString &text, int timeoutMs)
{
    Evaluation centre;
    if (!waitUntil(
            [&] {
                centre = evaluateInPage(buttonCentreScript(text));
                return centre.value.typeId() == QMetaType::QVariantMap;
            },
            QDeadlineTimer(timeoutMs))) {
        qWarning().noquote() << "No button" << text << "to click:"
                             << (centre.error.isEmpty() ? centre.value.toString() : centre.error);
        return false;
    }
    Launch &launch = *m_launches.back();
    const QVariantMap point = centre.value.toMap();
    // What a mouse does: move there, press, release.
    for (const char *type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
        const bool moving = qstrcmp(type, "mouseMoved") == 0;
        const bool pressed = qstrcmp(type, "mousePressed") == 0;
        const QJsonObject event{{"type", type},
                                {"x", point.value("x").toDouble()},
                                {"y", point.value("y").toDouble()},
                                {"button", moving ? "none" : "left"},
                                {"buttons", pressed ? 1 : 0},
                                {"clickCount", moving ? 0 : 1}};
        const QString error =
            launch.connection.call(QStringLiteral("Input.dispatchMouseEvent"), event, launch.session).error;
        if (!error.isEmpty()) {
            qWarning().noquote() << "The click on" << text << "failed:" << error;
            return false;
        }
    }
    return true;
}

int HeadlessBrowser::lastStatus()
{
    if (m_launches.empty())
        return 0;
    if (m_launches.back()->status != 0)
        return m_launches.back()->status;
    // The document arrived before the connection: the page's own record of it.
    return evaluateInPage(QStringLiteral("performance.getEntriesByType('navigation')[0]?.responseStatus ?? 0"))
        .value.toInt();
}

void HeadlessBrowser::close()
{
    if (m_launches.empty())
        return;
    closeBrowser(*m_launches.back());
    m_launches.pop_back();
}

void HeadlessBrowser::closeBrowser(Launch &launch)
{
    launch.connection.call(QStringLiteral("Browser.close"), {}, {}, 3000);
    endProcess(browserProcess(launch.profile));
}
