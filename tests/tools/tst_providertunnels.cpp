// The provider simulation's tunnels with the real openvpn client: a served
// profile brings up a real tun device, the server pushes a provider's DNS
// settings and routes, and the tunnel page answers through the tunnel alone.
#include "loopbackprovider.h"
#include "providerrequests.h"
#include "vpnclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

namespace {

// The options of the server's push reply, as OpenVPN printed it.
QStringList pushedOptions(const QString &clientOutput)
{
    const QRegularExpressionMatch reply =
        QRegularExpression("PUSH: Received control message: 'PUSH_REPLY,([^']*)'").match(clientOutput);
    return reply.hasMatch() ? reply.captured(1).split(',') : QStringList();
}

// The private network's IPv4 routes, one line each, as ip shows them.
QStringList routes()
{
    QProcess ip;
    ip.start("ip", {"-4", "route", "show"});
    [&] { QVERIFY(ip.waitForFinished(10000)); }();
    return QString::fromLatin1(ip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class tst_ProviderTunnels : public QObject
{
    Q_OBJECT

private slots:
    void tunnelCarriesTheProvidersNetwork_data();
    void tunnelCarriesTheProvidersNetwork();
};

void tst_ProviderTunnels::tunnelCarriesTheProvidersNetwork_data()
{
    QTest::addColumn<int>("serverId");
    QTest::addColumn<bool>("redirectGateway");

    // Two servers, so that the page names the one the request came through.
    QTest::newRow("Frankfurt, route to the page") << 1 << false;
    QTest::newRow("Tokyo, route to the page") << 8 << false;
    QTest::newRow("Osaka, default route") << 9 << true;
}

void tst_ProviderTunnels::tunnelCarriesTheProvidersNetwork()
{
    QFETCH(int, serverId);
    QFETCH(bool, redirectGateway);

    LoopbackProvider provider;
    provider.redirectGateway = redirectGateway;
    QString error;
    QVERIFY2(provider.start(&error), qPrintable(error));
    const QUrl page = provider.simulation.tunnelPageAddress();
    QCOMPARE(page, QUrl("http://10.200.0.1/"));

    // "VPN Premium" lists every group's servers.
    const QJsonObject service = serviceDetail(provider.simulation.apiAddress(), "two@demo.test", "demo-two", 61);
    QJsonObject server;
    for (const QJsonValue record : service["server"].toArray()) {
        if (record["id"].toInt() == serverId)
            server = record.toObject();
    }
    QVERIFY(!server.isEmpty());

    // Without a tunnel there is no route to the page.
    QCOMPARE(fetch(QNetworkRequest(page)).error, QNetworkReply::UnknownNetworkError);

    VpnClient client(server["ovpn"].toString(), service["username"].toString(), service["password"].toString());
    QTRY_VERIFY2_WITH_TIMEOUT(client.output().contains("Initialization Sequence Completed"), qPrintable(client.output()), 20000);

    const QStringList pushed = pushedOptions(client.output());
    const QStringList gateways = pushed.filter(QRegularExpression("^route-gateway "));
    QCOMPARE(gateways.size(), 1);
    const QString serverAddress = gateways.first().section(' ', 1); // the server's own address in the tunnel
    QVERIFY2(pushed.contains("dhcp-option DNS " + serverAddress), qPrintable(pushed.join(',')));
    QVERIFY2(pushed.contains("dhcp-option DOMAIN vpn.demo.test"), qPrintable(pushed.join(',')));
    QVERIFY2(pushed.contains("route 10.200.0.1 255.255.255.255"), qPrintable(pushed.join(',')));
    QCOMPARE(pushed.contains("redirect-gateway def1 local"), redirectGateway);

    const QString throughTunnel = " via " + serverAddress + " dev tun";
    const auto routed = [&throughTunnel](const QString &destination) {
        const QStringList table = routes();
        return std::any_of(table.cbegin(), table.cend(),
                           [&](const QString &route) { return route.startsWith(destination + throughTunnel); });
    };
    QVERIFY2(routed("10.200.0.1"), qPrintable(routes().join('\n')));
    QCOMPARE(routed("0.0.0.0/1"), redirectGateway);
    QCOMPARE(routed("128.0.0.0/1"), redirectGateway);

    const Reply answer = fetch(QNetworkRequest(page));
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.body, "You reached the TavrinVPN demo network through server " + server["server_name"].toString().toUtf8() + ".\n");

    client.process.terminate();
    QVERIFY(client.process.waitForFinished(20000));
    QCOMPARE(routes().filter(throughTunnel), QStringList());
    QCOMPARE(fetch(QNetworkRequest(page)).error, QNetworkReply::UnknownNetworkError);
    // The server's end of the tunnel is no address of this network either.
    QCOMPARE(fetch(QNetworkRequest(QUrl("http://" + serverAddress + '/'))).error, QNetworkReply::UnknownNetworkError);
}

QTEST_GUILESS_MAIN(tst_ProviderTunnels)
#include "tst_providertunnels.moc"
