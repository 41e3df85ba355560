// The connection screen's view, loaded offscreen as the client loads it, over
// a screen whose service comes from a scripted backend (or from nowhere) and
// whose tunnel runs a stand-in for the openvpn program from the install
// folder. Runs in namespaces of its own, so that "end every OpenVPN process"
// ends only this test's.
#include "scriptedhttpserver.h"
#include "testsupport.h"
#include "viewwindow.h"

#include "app/application.h"
#include "app/mainwindow.h"
#include "screens/screenfactory.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "tunnel/tunnelcontroller.h"
#include "session/sessionstore.h"

#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One usable server whose flag picture cannot be fetched (nothing listens on
// port 9). The flag's slashes are escaped in the JSON: Qt 6.4's moc reads a
// double slash in a raw string as the start of a comment and loses the class.
const QByteArray serviceAnswer = R"({"success":true,"service":{"username":"one-57","password":"vpn-pass-57",
    "onlineusers":0,"max_connections":3,"server":[{"id":1,"server_name":"Frankfurt","server_ip":"127.0.0.2",
    "flag":"\/\/127.0.0.1:9/flags/de.svg","status":"Online","server_status":"Active",
    "ovpn":"client\ndev null\nremote 127.0.0.2 1194\n"}]}})";

// Stand-ins for openvpn: one that never reports anything, one that reports the tunnel up.
const QByteArray staysSilent = "while :; do sleep 0.1; done\n";
const QByteArray comesUp = "echo 'Initialization Sequence Completed'\nwhile :; do sleep 0.1; done\n";

// A signed-in client with its window, showing the connection screen of service 57.
struct Client : ViewWindow
{
    Client()
    {
        backend.answerWith(ScriptedHttpServer::json(serviceAnswer));
        services.seed([](SessionStore &store) {
            store.set(SessionKey::accessToken, QStringLiteral("t0k3n-for-services"));
        });
    }

    bool open()
    {
        auto created = createScreen(services.context, Screen::Kind::ServiceDetail, qint64(57));
        screen = qobject_cast<ServiceDetailScreen *>(created.get());
        return screen && ViewWindow::open(std::move(created), QStringLiteral("ServiceDetailScreen"));
    }

    bool useStandIn(const QByteArray &body) const
    {
        return writeScript(services.installFolder() + QStringLiteral("/openvpn"), "#!/bin/sh\n" + body);
    }

    qreal arcProgress() const { return item("connectArc")->property("progress").toReal(); }

    ServiceDetailScreen *screen = nullptr;
};

} // namespace

class ServiceDetailViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonFollowsTheFlags_data();
    void buttonFollowsTheFlags();
    void tilesShowTheServerWithAPlaceholderFlag();
    void animationsRestWhileNobodySees_data();
    void animationsRestWhileNobodySees();
    void theConnectedTimeShowsWhenSeen_data() { animationsRestWhileNobodySees_data(); }
    void theConnectedTimeShowsWhenSeen();

private:
    // Opens the screen and waits until its service is shown.
    bool openLoaded();

    std::unique_ptr<Client> m_client;
};

void ServiceDetailViewTest::init()
{
    m_client = std::make_unique<Client>();
}

void ServiceDetailViewTest::cleanup()
{
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
    QTRY_VERIFY(!anyOpenVpnRuns());
    m_client.reset();
}

bool ServiceDetailViewTest::openLoaded()
{
    if (!m_client->open())
        return false;
    const ServiceDetailScreen *screen = m_client->screen;
    return QTest::qWaitFor([screen] { return !screen->connection().servers().isEmpty() && !screen->isLoading(); }, 10000)
        && !m_client->item("serviceDetailProgress")->isVisible() && m_client->item("serviceDetailBody")->isVisible();
}

void ServiceDetailViewTest::buttonFollowsTheFlags_data()
{
    QTest::addColumn<QByteArray>("standIn"); // empty: the button is not tapped
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("turning");

    QTest::newRow("idle") << QByteArray() << QStringLiteral("Tap to Connect") << false;
    QTest::newRow("connecting") << staysSilent << QStringLiteral("Connecting...") << true;
    QTest::newRow("connected") << comesUp << QStringLiteral("Tap to Disconnect") << false;
}

void ServiceDetailViewTest::buttonFollowsTheFlags()
{
    QFETCH(QByteArray, standIn);
    QFETCH(QString, status);
    QFETCH(bool, turning);
    QVERIFY(openLoaded());
    Client &client = *m_client;
    QCOMPARE(client.text("connectStatus"), QStringLiteral("Tap to Connect"));
    QCOMPARE(client.arcProgress(), 1.0);

    if (!standIn.isEmpty()) {
        QVERIFY(client.useStandIn(standIn));
        // The corner of the ripple's square lies outside its disc: no tap.
        QQuickItem *button = client.item("connectButton");
        client.click(button, QPointF(4, 4));
        QVERIFY(!client.screen->isConnecting());
        client.click(button, QPointF(button->width() / 2, button->height() / 2));
    }
    QTRY_COMPARE(client.screen->statusText(), status);
    QCOMPARE(client.text("connectStatus"), status);

    if (turning) {
        QTRY_VERIFY(client.arcProgress() > 0 && client.arcProgress() < 1);
        const qreal before = client.arcProgress();
        QTRY_VERIFY(client.arcProgress() != before);
        QVERIFY(client.arcProgress() < 1);
    } else {
        QCOMPARE(client.arcProgress(), 1.0);
    }

    const QStringList missing = itemsWithoutNames(client.view);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void ServiceDetailViewTest::tilesShowTheServerWithAPlaceholderFlag()
{
    QVERIFY(openLoaded());
    Client &client = *m_client;
    QCOMPARE(client.text("currentServerTitle"), QStringLiteral("Frankfurt"));
    QCOMPARE(client.text("currentServerSubtitle"), QStringLiteral("127.0.0.2"));
    QCOMPARE(client.text("recentLocationTitle"), QStringLiteral("Frankfurt"));
    QQuickItem *flag = client.item("currentServerFlag");
    QCOMPARE(flag->property("source").toUrl(), QUrl(QStringLiteral("https://127.0.0.1:9/flags/de.svg")));
    QTRY_COMPARE(flag->property("status").toInt(), 3); // Image.Error
    QVERIFY(client.item("currentServerFlagPlaceholder")->isVisible());

    // Bundled pictures exist, in both themes.
    for (bool dark : {false, true}) {
        client.services.themeProvider.toggleTheme(dark);
        for (const char *name : {"serviceDetailLogo", "connectIcon", "currentServerArrow"})
            QTRY_COMPARE(client.item(name)->property("status").toInt(), 1); // Image.Ready
    }

    client.click(client.item("currentServerSubtitle"), QPointF(2, 2));
    QTRY_COMPARE(client.services.navigation.depth(), 2);
    QCOMPARE(client.services.navigation.top()->kind(), Screen::Kind::Servers);
}

void ServiceDetailViewTest::animationsRestWhileNobodySees_data()
{
    QTest::addColumn<bool>("covered"); // by another screen; else the window hides into the tray

    QTest::newRow("window hidden") << false;
    QTest::newRow("another screen on top") << true;
}

// The client started as the executable starts it, with the connection screen
// of service 57 open in its window and loaded, its openvpn program `standIn`.
struct OwnWindow
{
    QTemporaryDir home;
    ScriptedHttpServer backend;
    std::unique_ptr<Application> client;
    ServiceDetailScreen *screen = nullptr;
    QQuickWindow *window = nullptr;
    QQuickItem *view = nullptr;

    bool open(const QByteArray &standIn)
    {
        backend.answerWith(ScriptedHttpServer::json(serviceAnswer));
        const ClientSettings settings =
            testSettings(home, "BASEURL=https://127.0.0.1:9\nBASEURL_API=" + backend.baseUrl() + "/api\n");
        client = std::make_unique<Application>(settings);
        if (!client->start() || !writeScript(settings.openVpnInstallFolder + QStringLiteral("/openvpn"),
                                             "#!/bin/sh\n" + standIn))
            return false;
        bool signedIn = false;
        context().session()->obtain(client.get(), [&signedIn](SessionStore &store) {
            store.set(SessionKey::accessToken, QStringLiteral("t0k3n-for-services"));
            signedIn = true;
        });
        if (!QTest::qWaitFor([&signedIn] { return signedIn; }))
            return false;
        auto created = createScreen(context(), Screen::Kind::ServiceDetail, qint64(57));
        screen = qobject_cast<ServiceDetailScreen *>(created.get());
        context().navigation()->replace(std::move(created));
        window = qobject_cast<QQuickWindow *>(context().window()->window());
        view = findItem(window->contentItem(), QStringLiteral("ServiceDetailScreen"));
        return view && QTest::qWaitFor(
                   [this] { return !screen->connection().servers().isEmpty() && !screen->isLoading(); }, 10000);
    }

    AppContext &context() const { return *client->context(); }

    // Hides the window into the tray, or covers the screen with another one.
    void hide(bool covered) const
    {
        if (covered)
            context().navigation()->push(createScreen(context(), Screen::Kind::Vpn));
        else
            context().window()->hide();
    }
    bool hidden(bool covered) const
    {
        if (!covered)
            return !window->isVisible();
        QQuickItem *stack = findItem(window->contentItem(), QStringLiteral("navigationStack"));
        return !stack->property("busy").toBool() && !view->isVisible();
    }
    void show(bool covered) const
    {
        if (covered)
            context().navigation()->pop();
        else
            context().window()->show();
    }
};

// In the client's own window and navigation stack, with the arc turning.
void ServiceDetailViewTest::animationsRestWhileNobodySees()
{
    QFETCH(bool, covered);
    OwnWindow own;
    QVERIFY(own.open(staysSilent));
    own.screen->tapConnectButton();
    QVERIFY(own.screen->isConnecting());

    QQuickItem *arc = findItem(own.view, QStringLiteral("connectArc"));
    QQuickItem *ring = findItem(own.view, QStringLiteral("rippleRing0"));
    const auto progress = [arc] { return arc->property("progress").toReal(); };
    QTRY_VERIFY(progress() > 0 && progress() < 1 && ring->scale() > 0);

    own.hide(covered);
    QTRY_VERIFY(own.hidden(covered));
    const qreal arcAtRest = progress();
    const qreal ringAtRest = ring->scale();
    QTest::qWait(300);
    QCOMPARE(progress(), arcAtRest);
    QCOMPARE(ring->scale(), ringAtRest);

    own.show(covered);
    QTRY_VERIFY(progress() != arcAtRest);
    QTRY_VERIFY(ring->scale() != ringAtRest);
}

// The connected time counts on while nobody sees the screen, but its label is
// laid out again only once it shows, with the time as it stands then.
void ServiceDetailViewTest::theConnectedTimeShowsWhenSeen()
{
    QFETCH(bool, covered);
    OwnWindow own;
    QVERIFY(own.open(comesUp));
    own.screen->tapConnectButton();
    QTRY_VERIFY(own.screen->isConnected());

    QQuickItem *label = findItem(own.view, QStringLiteral("connectedTime"));
    const auto shown = [label] { return label->property("text").toString(); };
    QTRY_COMPARE(shown(), QStringLiteral("00:00:01"));

    own.hide(covered);
    QTRY_VERIFY(own.hidden(covered));
    const QString atRest = shown();
    QTRY_VERIFY(own.screen->elapsedText() > atRest); // the clock goes on
    QCOMPARE(shown(), atRest);

    own.show(covered);
    QTRY_COMPARE(shown(), own.screen->elapsedText());
    QVERIFY(shown() > atRest);
}

QTEST_MAIN(ServiceDetailViewTest)
#include "tst_servicedetailview.moc"
