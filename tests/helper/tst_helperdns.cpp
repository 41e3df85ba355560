// The helper's OpenVPN hook against a stand-in for systemd-resolved on a
// system bus of the test's own: what a server pushes ends up on the tunnel's
// link, with "~." and the IPv6 guard route when the tunnel carries all
// traffic, and is taken off again when the tunnel goes. Real OpenVPN servers
// push the options. Runs as the real root in namespaces of its own.
#include "helperclient.h"
#include "helperprocess.h"
#include "privatesystembus.h"
#include "recordingresolved.h"
#include "pushingvpnserver.h"
#include "testcallers.h"
#include "tlsidentity.h"
#include "tunclientprofile.h"
#include "tunnel/helperprotocol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <net/if.h>

namespace {

const QString splitTunnelServer = QStringLiteral("127.0.0.2");
const QString allTrafficServer = QStringLiteral("127.0.0.3");
const QString ipv6AddressServer = QStringLiteral("127.0.0.4");

bool runIp(const QString &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments.split(u' ')) == 0;
}

// Asked of the kernel in the test's own network (/sys shows the machine's).
int interfaceIndex(const QString &device)
{
    return int(::if_nametoindex(device.toLocal8Bit().constData()));
}

bool hasIpv6Guard(const QString &device)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("show"),
                                    QStringLiteral("2000::/3"), QStringLiteral("dev"), device});
    ip.waitForFinished();
    return !ip.readAllStandardOutput().trimmed().isEmpty();
}

// The global IPv6 addresses of the device.
QStringList ipv6AddressesOf(const QString &device)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("-j"), QStringLiteral("-6"), QStringLiteral("address"),
                                    QStringLiteral("show"), QStringLiteral("dev"), device, QStringLiteral("scope"),
                                    QStringLiteral("global")});
    ip.waitForFinished();
    QStringList addresses;
    for (const QJsonValue &link : QJsonDocument::fromJson(ip.readAllStandardOutput()).array()) {
        for (const QJsonValue &address : link.toObject().value(QStringLiteral("addr_info")).toArray())
            addresses.append(address.toObject().value(QStringLiteral("local")).toString());
    }
    return addresses;
}

QJsonObject call(const QString &method, const QString &signature, int ifindex, const QString &key = {},
                 const QJsonValue &value = {})
{
    QJsonObject call{{QStringLiteral("method"), method},
                     {QStringLiteral("signature"), signature},
                     {QStringLiteral("ifindex"), ifindex}};
    if (!key.isEmpty())
        call.insert(key, value);
    return call;
}

QJsonObject domain(const QString &name, bool routingOnly)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("routingOnly"), routingOnly}};
}

} // namespace

class HelperDnsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pushedDnsGoesOnTheTunnelLink_data();
    void pushedDnsGoesOnTheTunnelLink();
    void tunnelWorksWithoutResolved();

private:
    // Starts a run as a member against `server`; its number and tun device.
    std::pair<int, QString> startTunnel(HelperClient &client, const QString &server);

    QTemporaryDir m_tlsFolder;
    QString m_caPem;
    PushingVpnServer m_splitTunnel;
    PushingVpnServer m_allTraffic;
    PushingVpnServer m_ipv6Address;
    PrivateSystemBus m_bus;
    RecordingResolved m_resolved;
    HelperProcess m_helper;
};

void HelperDnsTest::initTestCase()
{
    // A default route for "redirect-gateway" to replace, into a tun device
    // that no program reads: nothing goes anywhere.
    QVERIFY(runIp(QStringLiteral("tuntap add dev uplink0 mode tun")));
    QVERIFY(runIp(QStringLiteral("link set uplink0 up")));
    QVERIFY(runIp(QStringLiteral("address add 192.0.2.1/24 dev uplink0")));
    QVERIFY(runIp(QStringLiteral("route add default via 192.0.2.254 dev uplink0")));

    QString error;
    const std::optional<TlsIdentity> identity =
        prepareTlsIdentity(m_tlsFolder.path(), QStringLiteral("dns-test-server"),
                           {QHostAddress(splitTunnelServer), QHostAddress(allTrafficServer),
                            QHostAddress(ipv6AddressServer)}, &error);
    QVERIFY2(identity, qPrintable(error));
    QFile ca(identity->caCertificatePath);
    QVERIFY(ca.open(QIODevice::ReadOnly));
    m_caPem = QString::fromLatin1(ca.readAll());
    QVERIFY2(m_splitTunnel.start(*identity, splitTunnelServer, QStringLiteral("10.77.0.0"), QStringLiteral("subnet"), {},
                                 {QStringLiteral("dhcp-option DNS 10.77.0.1"),
                                  QStringLiteral("dhcp-option DOMAIN corp.test")},
                                 &error),
             qPrintable(error));
    // Client and servers share one network here: in "topology subnet" the
    // client's gateway would be the server's own address, and its default
    // routes would go to the server's device. In net30 the gateway is the
    // far end of the client's own point-to-point device.
    QVERIFY2(m_allTraffic.start(*identity, allTrafficServer, QStringLiteral("10.78.0.0"), QStringLiteral("net30"), {},
                                {QStringLiteral("dhcp-option DNS 10.78.0.1"),
                                 QStringLiteral("dhcp-option DNS6 fd00:78::1"),
                                 QStringLiteral("dhcp-option DOMAIN-SEARCH search.test"),
                                 QStringLiteral("redirect-gateway def1")},
                                &error),
             qPrintable(error));
    // An IPv6 address for the tunnel, but all traffic of IPv4 alone: global IPv6 would go around it.
    QVERIFY2(m_ipv6Address.start(*identity, ipv6AddressServer, QStringLiteral("10.79.0.0"), QStringLiteral("net30"),
                                 QStringLiteral("fd00:79::/64"),
                                 {QStringLiteral("dhcp-option DNS 10.79.0.1"),
                                  QStringLiteral("dhcp-option DOMAIN-SEARCH v6.test"),
                                  QStringLiteral("redirect-gateway def1")},
                                 &error),
             qPrintable(error));

    QVERIFY2(m_bus.start({QStringLiteral("org.freedesktop.resolve1")}, &error), qPrintable(error));
    QVERIFY2(m_resolved.start(m_bus.address(), &error), qPrintable(error));

    QVERIFY2(m_helper.start(TestCallers::trustedGroup, m_bus.address(), {}, &error), qPrintable(error));
}

void HelperDnsTest::cleanupTestCase()
{
    QCOMPARE(m_helper.terminate(), 0);
}

void HelperDnsTest::pushedDnsGoesOnTheTunnelLink_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QJsonArray>("servers");
    QTest::addColumn<QJsonArray>("domains");
    QTest::addColumn<bool>("carriesAllTraffic");
    QTest::addColumn<QString>("tunnelIpv6"); // the start of the tunnel's IPv6 address, if it has one
    QTest::newRow("split tunnel") << splitTunnelServer << QJsonArray{QStringLiteral("10.77.0.1")}
                                  << QJsonArray{domain(QStringLiteral("corp.test"), false)} << false << QString();
    QTest::newRow("all traffic") << allTrafficServer
                                 << QJsonArray{QStringLiteral("10.78.0.1"), QStringLiteral("fd00:78::1")}
                                 << QJsonArray{domain(QStringLiteral("search.test"), false),
                                               domain(QStringLiteral("."), true)}
                                 << true << QString();
    QTest::newRow("all IPv4 traffic, an IPv6 address") << ipv6AddressServer << QJsonArray{QStringLiteral("10.79.0.1")}
                                                       << QJsonArray{domain(QStringLiteral("v6.test"), false),
                                                                     domain(QStringLiteral("."), true)}
                                                       << true << QStringLiteral("fd00:79::");
}

void HelperDnsTest::pushedDnsGoesOnTheTunnelLink()
{
    QFETCH(QString, server);
    QFETCH(QJsonArray, servers);
    QFETCH(QJsonArray, domains);
    QFETCH(bool, carriesAllTraffic);
    QFETCH(QString, tunnelIpv6);

    HelperClient client;
    const auto [run, device] = startTunnel(client, server);
    QVERIFY(run > 0);
    const int ifindex = interfaceIndex(device);
    QVERIFY(ifindex > 0);
    QCOMPARE(ipv6AddressesOf(device).filter(QRegularExpression(u'^' + tunnelIpv6)).size(), tunnelIpv6.isEmpty() ? 0 : 1);

    QList<QJsonObject> calls;
    QTRY_VERIFY((calls += m_resolved.takeCalls()).size() >= 3);
    QCOMPARE(calls, (QList<QJsonObject>{
                        call(QStringLiteral("SetLinkDNS"), QStringLiteral("ia(iay)"), ifindex, QStringLiteral("servers"), servers),
                        call(QStringLiteral("SetLinkDomains"), QStringLiteral("ia(sb)"), ifindex, QStringLiteral("domains"), domains),
                        call(QStringLiteral("SetLinkDefaultRoute"), QStringLiteral("ib"), ifindex, QStringLiteral("value"), carriesAllTraffic),
                    }));
    // Global IPv6 cannot go around a tunnel that carries all IPv4 but no IPv6.
    QCOMPARE(hasIpv6Guard(device), carriesAllTraffic);
    QCOMPARE(client.outputLines(run).filter(QStringLiteral("Failed running command")), QStringList());

    client.send({{QStringLiteral("type"), HelperProtocol::Type::stop}});
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run, 10000));
    calls.clear();
    QTRY_VERIFY(!(calls += m_resolved.takeCalls()).isEmpty());
    QCOMPARE(calls, QList<QJsonObject>{call(QStringLiteral("RevertLink"), QStringLiteral("i"), ifindex)});
}

void HelperDnsTest::tunnelWorksWithoutResolved()
{
    QVERIFY(m_resolved.stop());
    HelperClient client;
    const auto [run, device] = startTunnel(client, allTrafficServer);
    QVERIFY(run > 0);
    // One line says what the user gets; the IPv6 guard does not depend on resolved.
    const QStringList output = client.outputLines(run);
    QCOMPARE(output.filter(QStringLiteral("systemd-resolved is not running")).size(), 1);
    QVERIFY(hasIpv6Guard(device));
    client.send({{QStringLiteral("type"), HelperProtocol::Type::stop}});
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run, 10000));
    // The hook did not fail: OpenVPN reports a failed hook as "Failed running command".
    QCOMPARE(client.outputLines(run).filter(QStringLiteral("Failed running command")), QStringList());
}

std::pair<int, QString> HelperDnsTest::startTunnel(HelperClient &client, const QString &server)
{
    if (!client.connectAs(m_helper.socketPath(), TestCallers::member))
        return {};
    const int run = client.startTunnel({{QStringLiteral("type"), HelperProtocol::Type::start},
                                        {QStringLiteral("profile"), tunClientProfile(server, 1194, m_caPem)},
                                        {QStringLiteral("username"), QStringLiteral("dns-user")},
                                        {QStringLiteral("password"), QStringLiteral("dns-secret")}});
    return {run, client.tunDevice(run)};
}

QTEST_GUILESS_MAIN(HelperDnsTest)
#include "tst_helperdns.moc"
