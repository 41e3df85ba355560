// The client's tunnel layer through the privileged helper, as a desktop user
// meets it: an ordinary user in the helper's group connects with a provider's
// `dev tun` profile, a request through the tunnel answers, the pushed DNS
// server is set on the tunnel's link (recorded by a stand-in for
// systemd-resolved on a system bus of the test's own) and taken off after the
// stop; a tunnel outlives its window and the next window finds and ends it;
// a user outside the group is told why nothing starts. Runs as the real root
// in namespaces of its own; the client's side takes an ordinary user's ids.
#include "helperclient.h"
#include "helperprocess.h"
#include "loopbackprovider.h"
#include "privatesystembus.h"
#include "providerrequests.h"
#include "recordingresolved.h"
#include "testcallers.h"
#include "tunnelharness.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <net/if.h>

class HelperClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void desktopUserConnectsThroughTheHelper();
    void tunnelOutlivesItsWindow();
    void userOutsideTheGroupIsToldWhy();

private:
    bool connectAndWait(TunnelHarness &client, int serviceId);

    LoopbackProvider m_provider;
    PrivateSystemBus m_bus;
    RecordingResolved m_resolved;
    HelperProcess m_helper;
    QJsonObject m_service;
    QJsonObject m_server;
};

void HelperClientTest::initTestCase()
{
    QString error;
    QVERIFY2(m_provider.start(&error), qPrintable(error));
    QVERIFY2(m_bus.start({QStringLiteral("org.freedesktop.resolve1")}, &error), qPrintable(error));
    QVERIFY2(m_resolved.start(m_bus.address(), &error), qPrintable(error));
    QVERIFY2(m_helper.start(TestCallers::trustedGroup, m_bus.address(), {}, &error), qPrintable(error));

    // "VPN Premium" and its Frankfurt server, as the client loads them.
    m_service = serviceDetail(m_provider.simulation.apiAddress(), QStringLiteral("two@demo.test"),
                              QStringLiteral("demo-two"), 61);
    m_server = m_service.value(QStringLiteral("server")).toArray().first().toObject();
    QVERIFY(m_server.value(QStringLiteral("ovpn")).toString().contains(QStringLiteral("dev tun")));
}

void HelperClientTest::cleanupTestCase()
{
    QCOMPARE(m_helper.terminate(), 0);
}

bool HelperClientTest::connectAndWait(TunnelHarness &client, int serviceId)
{
    if (!client.controller.writeServerConfig(serviceId, m_server.value(QStringLiteral("ovpn")).toString()).isEmpty())
        return false;
    QSignalSpy connected(&client.controller, &TunnelController::connected);
    client.controller.connectVpn(serviceId, m_service.value(QStringLiteral("username")).toString(),
                                 m_service.value(QStringLiteral("password")).toString());
    return connected.wait(20000) || connected.count() == 1;
}

void HelperClientTest::desktopUserConnectsThroughTheHelper()
{
    const QUrl page = m_provider.simulation.tunnelPageAddress();
    QCOMPARE(fetch(QNetworkRequest(page)).error, QNetworkReply::UnknownNetworkError);
    m_resolved.takeCalls();

    AssumedCaller user(TestCallers::member);
    QVERIFY(user.isValid());
    TunnelHarness client(m_helper.socketPath());
    QVERIFY2(connectAndWait(client, 61), qPrintable(client.controller.progressText()));
    QCOMPARE(client.bars, QStringList{QStringLiteral("Connected to VPN.")});
    // The helper ran OpenVPN: the client wrote no credentials file of its own.
    QVERIFY(!QFileInfo::exists(client.credentialsPath()));
    QCOMPARE(client.vpnConnected(), std::optional<bool>(true));

    const Reply answer = fetch(QNetworkRequest(page));
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.body, "You reached the TavrinVPN demo network through server "
                              + m_server.value(QStringLiteral("server_name")).toString().toUtf8() + ".\n");

    // The pushed DNS server and domain on the tunnel's own link.
    const QRegularExpressionMatch device =
        QRegularExpression(QStringLiteral("TUN/TAP device (\\S+) opened")).match(client.controller.progressText());
    QVERIFY2(device.hasMatch(), qPrintable(client.controller.progressText()));
    const int ifindex = int(::if_nametoindex(device.captured(1).toLocal8Bit().constData()));
    QVERIFY(ifindex > 0);
    QList<QJsonObject> calls;
    QTRY_VERIFY((calls += m_resolved.takeCalls()).size() >= 2);
    QCOMPARE(calls.first().value(QStringLiteral("method")).toString(), QStringLiteral("SetLinkDNS"));
    QCOMPARE(calls.first().value(QStringLiteral("ifindex")).toInt(), ifindex);
    const QJsonArray servers = calls.first().value(QStringLiteral("servers")).toArray();
    QCOMPARE(servers.size(), 1);
    QVERIFY2(servers.first().toString().startsWith(QStringLiteral("10.8.")), qPrintable(servers.first().toString()));
    QCOMPARE(calls.at(1).value(QStringLiteral("domains")).toArray().first().toObject().value(QStringLiteral("name")),
             QStringLiteral("vpn.demo.test"));

    client.controller.disconnectVpn();
    QTRY_COMPARE_WITH_TIMEOUT(client.vpnConnected(), std::optional<bool>(false), 15000);
    calls.clear();
    QTRY_VERIFY((calls += m_resolved.takeCalls()).size() >= 1);
    QCOMPARE(calls.last().value(QStringLiteral("method")).toString(), QStringLiteral("RevertLink"));
    QCOMPARE(calls.last().value(QStringLiteral("ifindex")).toInt(), ifindex);
    QCOMPARE(fetch(QNetworkRequest(page)).error, QNetworkReply::UnknownNetworkError);
    QCOMPARE(client.bars, QStringList{QStringLiteral("Connected to VPN.")});
}

// The tunnel goes on when the window ends; the user's next window sees it as
// the user's connection and its stop ends it. Another user sees none of it.
void HelperClientTest::tunnelOutlivesItsWindow()
{
    {
        AssumedCaller user(TestCallers::member);
        TunnelHarness firstWindow(m_helper.socketPath());
        QVERIFY2(connectAndWait(firstWindow, 61), qPrintable(firstWindow.controller.progressText()));
    }
    {
        AssumedCaller other(TestCallers::otherMember);
        TunnelHarness othersWindow(m_helper.socketPath());
        QCOMPARE(othersWindow.vpnConnected(), std::optional<bool>(false));
        QVERIFY(othersWindow.controller.killOpenVpn());
    }
    QTest::qWait(500);
    AssumedCaller user(TestCallers::member);
    TunnelHarness nextWindow(m_helper.socketPath());
    QCOMPARE(nextWindow.vpnConnected(), std::optional<bool>(true));
    QVERIFY(nextWindow.controller.killOpenVpn());
    QTRY_COMPARE_WITH_TIMEOUT(nextWindow.vpnConnected(), std::optional<bool>(false), 15000);
}

void HelperClientTest::userOutsideTheGroupIsToldWhy()
{
    AssumedCaller outsider(TestCallers::outsider);
    TunnelHarness client(m_helper.socketPath());
    QSignalSpy failed(&client.controller, &TunnelController::runFailed);
    QCOMPARE(client.controller.writeServerConfig(61, m_server.value(QStringLiteral("ovpn")).toString()), QString());
    client.controller.connectVpn(61, m_service.value(QStringLiteral("username")).toString(),
                                  m_service.value(QStringLiteral("password")).toString());
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(client.bars.size(), 1);
    QVERIFY2(client.bars.first().startsWith(QStringLiteral("Failed to start OpenVPN: "))
                 && client.bars.first().contains(QStringLiteral("usermod -aG")),
             qPrintable(client.bars.first()));
    QVERIFY(!QFileInfo::exists(client.credentialsPath()));
}

QTEST_GUILESS_MAIN(HelperClientTest)
#include "tst_helperclient.moc"
