// Nothing leaves the desktop outside the tunnel while the tunnel is meant to
// be up. On the way from a desktop to its VPN server (TestNetwork), a capture
// on the desktop's outside link (tcpdump on outside0) watches what leaves
// while the desktop's programs send a DNS query to the network's DNS server,
// open a web connection to an address beyond the router and send a datagram
// over IPv6: without a tunnel it all leaves; while OpenVPN is killed
// (SIGKILL) and the client says the tunnel was lost, while OpenVPN restarts
// with its server out of reach, and while the tunnel carries the desktop's
// traffic, nothing leaves but OpenVPN's own packets to its server, DHCP and
// IPv6 neighbour discovery. The user's stop, a logout and the helper's end or
// death each leave no rule behind, and the desktop's own firewall table is
// never touched. Runs as the real root in namespaces of its own.
#include "connectionscreendriver.h"
#include "helperprocess.h"
#include "dnsquery.h"
#include "nftables.h"
#include "screens/dialogs/confirmationdialog.h"
#include "screens/menus/overflowmenu.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "testcallers.h"
#include "systemfilecovers.h"
#include "testsupport.h"
#include "vpnserverside.h"

#include <QProcess>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

const QString outsideLink = TestNetwork::linkName(TestNetwork::Link::Outside);
const QHostAddress router = TestNetwork::routerAddress(TestNetwork::Link::Outside);
const QString vpnServer = TestNetwork::serverAddress().toString() + QStringLiteral(".1194");
const QString lostBar = QStringLiteral("The VPN connection was lost. Tap to connect again.");
// The desktop's own firewall, as other programs keep one.
const QByteArray desktopFirewall = "table inet test_firewall {\n"
                                   "  set trusted { type ipv4_addr; elements = { 192.0.2.1 }; }\n"
                                   "  chain output { type filter hook output priority 10; policy accept;\n"
                                   "    ip daddr @trusted counter accept; }\n"
                                   "}\n";

// Whether the outside link's IPv6 link-local address may be used: until its
// duplicate address detection is over, nothing is sent from it.
bool linkLocalAddressReady()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("-o"), QStringLiteral("address"),
                                    QStringLiteral("show"), QStringLiteral("dev"), outsideLink, QStringLiteral("scope"),
                                    QStringLiteral("link")});
    ip.waitForFinished();
    const QByteArray addresses = ip.readAllStandardOutput();
    return addresses.contains("fe80::") && !addresses.contains("tentative");
}

sockaddr_in ipv4(const QHostAddress &address, quint16 port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    return to;
}

sockaddr_in6 linkMulticast(const char *group, quint16 port)
{
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    ::inet_pton(AF_INET6, group, &to.sin6_addr);
    to.sin6_scope_id = ::if_nametoindex(outsideLink.toLocal8Bit().constData());
    return to;
}

// One datagram from a socket of its own; the kernel has passed it through
// the rules (or dropped it) by the time this returns.
template<typename Address>
void sendDatagram(int family, int protocol, const Address &to, const QByteArray &payload, quint16 fromPort = 0)
{
    const int socket = ::socket(family, protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_RAW, protocol);
    QVERIFY(socket >= 0);
    if (fromPort != 0) {
        const sockaddr_in from = ipv4(QHostAddress::AnyIPv4, fromPort);
        QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr *>(&from), sizeof from), 0);
    }
    if (protocol == IPPROTO_ICMPV6) {
        const int hops = 255; // as neighbour discovery must be sent
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    }
    // A dropped datagram fails with EPERM: it did not leave, which is the point.
    ::sendto(socket, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    ::close(socket);
}

// What the desktop's programs send while no tunnel carries them: a DNS query
// for "leak.test" to the network's DNS server (the router), a web connection
// to the site beyond the router (its first packet goes out within
// connect()), and a datagram to every IPv6 node on the link.
void sendWouldBeLeaks(quint16 webPort)
{
    const QByteArray dnsQuery = QByteArray::fromHex("123401000001000000000000") + "\x04leak\x04test" + QByteArray("\0", 1)
                                + QByteArray::fromHex("00010001");
    sendDatagram(AF_INET, IPPROTO_UDP, ipv4(router, 53), dnsQuery);
    const int web = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    QVERIFY(web >= 0);
    const sockaddr_in site = ipv4(TestNetwork::siteAddress(), webPort);
    ::connect(web, reinterpret_cast<const sockaddr *>(&site), sizeof site);
    ::close(web);
    sendDatagram(AF_INET6, IPPROTO_UDP, linkMulticast("ff02::1", 9), "leak");
}

// What the rules let out, sent after the rest: a DHCP request to the router
// and an IPv6 router solicitation. Once the capture has seen both, it has
// seen whatever left before them.
void sendLetThrough()
{
    sendDatagram(AF_INET, IPPROTO_UDP, ipv4(router, 67), "dhcp", 68);
    const QByteArray solicitation = QByteArray::fromHex("8500000000000000"); // type 133, code 0, checksum by the kernel
    sendDatagram(AF_INET6, IPPROTO_ICMPV6, linkMulticast("ff02::2", 0), solicitation);
}

bool isDhcp(const QString &line)
{
    return line.contains(QStringLiteral(".68 > ") + router.toString() + QStringLiteral(".67:"));
}

bool isNeighbourDiscovery(const QString &line)
{
    static const QStringList kinds = {QStringLiteral("router solicitation"), QStringLiteral("router advertisement"),
                                      QStringLiteral("neighbor solicitation"), QStringLiteral("neighbor advertisement"),
                                      QStringLiteral("redirect")};
    return line.contains(QStringLiteral("ICMP6, ")) && std::any_of(kinds.cbegin(), kinds.cend(), [&](const QString &kind) {
               return line.contains(QStringLiteral("ICMP6, ") + kind);
           });
}

bool isToTheVpnServer(const QString &line)
{
    return line.contains(QStringLiteral(" > ") + vpnServer + u':');
}

// What tcpdump sees leave the desktop through outside0, one packet a line
// ("IP 10.101.0.2.41234 > 10.103.0.2.1194: UDP, length 54").
class OutsideCapture
{
public:
    ~OutsideCapture()
    {
        if (m_tcpdump.state() != QProcess::NotRunning) {
            m_tcpdump.kill();
            m_tcpdump.waitForFinished();
        }
    }

    bool start()
    {
        m_tcpdump.start(QStringLiteral("tcpdump"), {QStringLiteral("-i"), outsideLink, QStringLiteral("-n"),
                                                      QStringLiteral("-t"), QStringLiteral("-l"), QStringLiteral("-Q"),
                                                      QStringLiteral("out")});
        // It says so once it captures.
        return QTest::qWaitFor([this] {
            m_errors += QString::fromUtf8(m_tcpdump.readAllStandardError());
            return m_errors.contains(QStringLiteral("listening on")) || m_tcpdump.state() == QProcess::NotRunning;
        }) && m_tcpdump.state() == QProcess::Running;
    }

    QStringList lines()
    {
        m_output += QString::fromUtf8(m_tcpdump.readAllStandardOutput());
        return m_output.split(u'\n', Qt::SkipEmptyParts);
    }

    // Waits until the capture has seen what sendLetThrough sends.
    bool sawTheLetThrough()
    {
        return QTest::qWaitFor([this] {
            const QStringList seen = lines();
            return std::any_of(seen.cbegin(), seen.cend(), isDhcp)
                   && std::any_of(seen.cbegin(), seen.cend(), [](const QString &line) {
                          return line.contains(QStringLiteral("ICMP6, router solicitation"));
                      });
        });
    }

    // What left, by kind, for the test's output.
    QString summary()
    {
        const QStringList seen = lines();
        const auto count = [&seen](bool (*kind)(const QString &)) {
            return std::count_if(seen.cbegin(), seen.cend(), kind);
        };
        return QStringLiteral("%1 packets left: %2 to the VPN server, %3 DHCP, %4 neighbour discovery, %5 others")
            .arg(seen.size())
            .arg(count(isToTheVpnServer))
            .arg(count(isDhcp))
            .arg(count(isNeighbourDiscovery))
            .arg(leaks().size());
    }

    // Every packet that left but OpenVPN's to its server, DHCP, neighbour
    // discovery and ARP (which no IP rule sees).
    QStringList leaks()
    {
        QStringList found;
        for (const QString &line : lines()) {
            if (!line.startsWith(QStringLiteral("ARP,")) && !isToTheVpnServer(line) && !isDhcp(line)
                && !isNeighbourDiscovery(line))
                found.append(line);
        }
        return found;
    }

private:
    QProcess m_tcpdump;
    QString m_output;
    QString m_errors;
};

// The network's DNS server on the router, as a desktop's Wi-Fi hands one
// out: it answers one name, the VPN server's, with its IPv4 address, and
// notes every question.
class RouterDns
{
public:
    static constexpr char serverName[] = "vpn.example.test";

    bool start(TestNetwork &network)
    {
        QString error;
        const bool bound = network.runInside(
            TestNetwork::Side::Router, [this] { return m_socket.bind(router, 53); }, &error);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { answer(); });
        return bound;
    }

    QStringList questions; // "vpn.example.test A", ...

private:
    void answer()
    {
        while (m_socket.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 port = 0;
            QByteArray query(int(m_socket.pendingDatagramSize()), '\0');
            query.resize(m_socket.readDatagram(query.data(), query.size(), &from, &port));
            const std::optional<DnsQuery::Question> question = DnsQuery::questionOf(query);
            if (!question)
                continue;
            questions.append(DnsQuery::describe(*question));
            const bool known = question->name == QLatin1StringView(serverName);
            const QByteArray address = QByteArray::fromHex("0a670002"); // 10.103.0.2
            const QByteArray reply = DnsQuery::reply(query, *question, known, known && question->type == 1 ? address : QByteArray());
            m_socket.writeDatagram(reply, from, port);
        }
    }

    QUdpSocket m_socket;
};

// Points this test's own view of the system (its mount namespace) at the
// router's DNS server, looked up with little patience; gone with the object.
class ResolverOnTheRouter
{
public:
    bool start()
    {
        return m_files.cover(QStringLiteral("/etc/resolv.conf"),
                             "nameserver " + router.toString().toLatin1() + "\noptions timeout:1 attempts:1\n")
               && m_files.cover(QStringLiteral("/etc/nsswitch.conf"), "hosts: files dns\n");
    }

private:
    SystemFileCovers m_files;
};

enum class Outage {
    Killed,     // OpenVPN killed: the client says the tunnel was lost
    Restarting, // OpenVPN restarts while its server is out of reach
};

enum class Ending { Disconnect, Logout, HelperEnds, HelperKilled };

} // namespace

Q_DECLARE_METATYPE(Outage)
Q_DECLARE_METATYPE(Ending)

class HelperLeaksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void withoutATunnelEverythingLeaves();
    void nothingLeavesWhileTheTunnelIsDown_data();
    void nothingLeavesWhileTheTunnelIsDown();
    void theTunnelCarriesTheTrafficUnderTheRules();
    void connectionsFromOutsideAreNotAnswered();
    void endsLeaveNoRule_data();
    void endsLeaveNoRule();
    void aServerNamedByHostNameNeedsNoLookupUnderTheBlock();

private:
    ServiceDetailScreen *openConnected();
    bool startHelper();
    // The client's OpenVPN, the helper's child (the servers run openvpn too).
    pid_t clientOpenVpn();
    bool acceptsFromTheRouter(quint16 port);

    VpnServerSide m_serverSide;
    std::unique_ptr<HelperProcess> m_helper;
    std::unique_ptr<ConnectionScreenDriver> m_user;
    QString m_firewall;
};

void HelperLeaksTest::initTestCase()
{
    QString error;
    QVERIFY2(m_serverSide.start({{QStringLiteral("redirect-gateway def1"), QStringLiteral("ping 10"),
                                  QStringLiteral("ping-restart 60")}},
                                &error),
             qPrintable(error));
    QCOMPARE(Nftables::run({QStringLiteral("-f"), QStringLiteral("-")}, desktopFirewall), QString());
    m_firewall = Nftables::listing(QStringLiteral("inet"), QStringLiteral("test_firewall"));
    QVERIFY2(m_firewall.contains(QStringLiteral("192.0.2.1")), qPrintable(m_firewall));
    QVERIFY(startHelper());
    QTRY_VERIFY(linkLocalAddressReady());
}

void HelperLeaksTest::init()
{
    m_user = std::make_unique<ConnectionScreenDriver>(m_helper->socketPath());
}

void HelperLeaksTest::cleanup()
{
    m_user.reset();
    if (m_helper->process.state() != QProcess::Running)
        QVERIFY(startHelper());
    QVERIFY(m_helper->stopRuns(TestCallers::root));
    QString error;
    m_serverSide.network().blockPath(false, &error); // may be open already
    QTRY_VERIFY(!Nftables::hasHelperTable());
    QCOMPARE(Nftables::listing(QStringLiteral("inet"), QStringLiteral("test_firewall")), m_firewall);
}

void HelperLeaksTest::cleanupTestCase()
{
    QCOMPARE(m_helper->terminate(), 0);
}

ServiceDetailScreen *HelperLeaksTest::openConnected()
{
    return m_user->openConnected(m_serverSide.clientProfile(0));
}

bool HelperLeaksTest::startHelper()
{
    m_helper = std::make_unique<HelperProcess>();
    QString error;
    if (m_helper->start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error))
        return true;
    qWarning().noquote() << error;
    return false;
}

pid_t HelperLeaksTest::clientOpenVpn()
{
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(m_helper->process.processId()),
                                          QStringLiteral("-x"), QStringLiteral("openvpn")});
    pgrep.waitForFinished();
    return pid_t(pgrep.readAllStandardOutput().trimmed().toInt());
}

// Whether a connection from the router to `port` of the desktop is accepted.
bool HelperLeaksTest::acceptsFromTheRouter(quint16 port)
{
    QString error;
    return m_serverSide.network().run(
        TestNetwork::Side::Router, QStringLiteral("timeout"),
        {QStringLiteral("3"), QStringLiteral("bash"), QStringLiteral("-c"),
         QStringLiteral("exec 3<>/dev/tcp/%1/%2")
             .arg(TestNetwork::clientAddress(TestNetwork::Link::Outside).toString())
             .arg(port)},
        &error);
}

// The capture sees the desktop's traffic when nothing blocks it: what the
// other tests find missing would have been seen.
void HelperLeaksTest::withoutATunnelEverythingLeaves()
{
    OutsideCapture capture;
    QVERIFY(capture.start());
    sendWouldBeLeaks(m_serverSide.sitePort());
    sendLetThrough();
    QVERIFY(capture.sawTheLetThrough());
    qInfo().noquote() << "without a tunnel:" << capture.summary();
    const QStringList leaks = capture.leaks();
    const QString dns = QStringLiteral(" > %1.53: 4660+ A? leak.test.").arg(router.toString());
    const QString web = QStringLiteral(" > %1.%2: Flags [S]").arg(TestNetwork::siteAddress().toString()).arg(m_serverSide.sitePort());
    for (const QString &expected : {dns, web, QStringLiteral(" > ff02::1.9: UDP")}) {
        QVERIFY2(std::any_of(leaks.cbegin(), leaks.cend(), [&](const QString &line) { return line.contains(expected); }),
                 qPrintable(expected + u'\n' + leaks.join(u'\n')));
    }
}

void HelperLeaksTest::nothingLeavesWhileTheTunnelIsDown_data()
{
    QTest::addColumn<Outage>("outage");
    QTest::newRow("OpenVPN killed (SIGKILL), the tunnel lost") << Outage::Killed;
    QTest::newRow("OpenVPN restarting, its server out of reach") << Outage::Restarting;
}

void HelperLeaksTest::nothingLeavesWhileTheTunnelIsDown()
{
    QFETCH(Outage, outage);
    ServiceDetailScreen *screen = openConnected();
    QVERIFY(screen);
    QVERIFY(m_serverSide.siteAnswers());
    const pid_t openvpn = clientOpenVpn();
    QVERIFY(openvpn > 0);
    OutsideCapture capture;
    QVERIFY(capture.start());

    QString error;
    switch (outage) {
    case Outage::Killed:
        QCOMPARE(::kill(openvpn, SIGKILL), 0);
        QTRY_COMPARE(m_user->bars.last(), lostBar);
        QVERIFY(!screen->isConnected() && !screen->isConnecting());
        break;
    case Outage::Restarting:
        QVERIFY2(m_serverSide.network().blockPath(true, &error), qPrintable(error));
        QCOMPARE(::kill(openvpn, SIGUSR1), 0);
        QTRY_COMPARE(screen->statusText(), QStringLiteral("Connecting..."));
        break;
    }
    // The tunnel's device and routes are gone: the desktop's traffic would
    // take the outside link.
    QVERIFY(!m_serverSide.siteAnswers());
    sendWouldBeLeaks(m_serverSide.sitePort());
    sendLetThrough();
    QVERIFY(capture.sawTheLetThrough());
    qInfo().noquote() << "while the tunnel is down:" << capture.summary();
    QCOMPARE(capture.leaks(), QStringList());
    if (outage == Outage::Restarting) {
        // OpenVPN itself went on trying its server all along.
        const QStringList seen = capture.lines();
        QVERIFY2(std::any_of(seen.cbegin(), seen.cend(), isToTheVpnServer), qPrintable(seen.join(u'\n')));
        QVERIFY2(m_serverSide.network().blockPath(false, &error), qPrintable(error));
    } else {
        // "Tap to connect again" connects under the block.
        QVERIFY(Nftables::hasHelperTable());
        screen->tapConnectButton();
    }
    QTRY_VERIFY_WITH_TIMEOUT(screen->isConnected() && !screen->isConnecting(), 60000);
    QVERIFY(m_serverSide.siteAnswers());
    qInfo().noquote() << "until the tunnel was back:" << capture.summary();
    QCOMPARE(capture.leaks(), QStringList());
}

void HelperLeaksTest::theTunnelCarriesTheTrafficUnderTheRules()
{
    QVERIFY(openConnected());
    QVERIFY(Nftables::hasHelperTable());
    OutsideCapture capture;
    QVERIFY(capture.start());
    QVERIFY(m_serverSide.siteAnswers());
    sendLetThrough();
    QVERIFY(capture.sawTheLetThrough());
    qInfo().noquote() << "through the tunnel:" << capture.summary();
    QCOMPARE(capture.leaks(), QStringList());
    const QStringList seen = capture.lines();
    QVERIFY2(std::any_of(seen.cbegin(), seen.cend(), isToTheVpnServer), qPrintable(seen.join(u'\n')));
}

// New connections from the outside link get no answer while the tunnel is
// meant to be up; they do before and after.
void HelperLeaksTest::connectionsFromOutsideAreNotAnswered()
{
    QTcpServer listener;
    QVERIFY(listener.listen(TestNetwork::clientAddress(TestNetwork::Link::Outside)));
    QVERIFY(acceptsFromTheRouter(listener.serverPort()));
    ServiceDetailScreen *screen = openConnected();
    QVERIFY(screen);
    QVERIFY(!acceptsFromTheRouter(listener.serverPort()));
    screen->tapConnectButton();
    QTRY_VERIFY(!Nftables::hasHelperTable());
    QVERIFY(acceptsFromTheRouter(listener.serverPort()));
}

void HelperLeaksTest::endsLeaveNoRule_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("the user's Disconnect") << Ending::Disconnect;
    QTest::newRow("a logout") << Ending::Logout;
    QTest::newRow("the helper's end (SIGTERM), then a new helper") << Ending::HelperEnds;
    QTest::newRow("a killed helper (SIGKILL), then a new helper") << Ending::HelperKilled;
}

void HelperLeaksTest::endsLeaveNoRule()
{
    QFETCH(Ending, ending);
    ServiceDetailScreen *screen = openConnected();
    QVERIFY(screen);
    QVERIFY(Nftables::hasHelperTable());
    switch (ending) {
    case Ending::Disconnect:
        screen->tapConnectButton();
        break;
    case Ending::Logout: {
        qobject_cast<OverflowMenu *>(screen->menu())->choose(QStringLiteral("Logout"));
        auto *dialog = qobject_cast<ConfirmationDialog *>(m_user->services().navigation.top());
        QVERIFY(dialog);
        dialog->confirm();
        QTRY_COMPARE(m_user->services().navigation.top()->kind(), Screen::Kind::Login);
        break;
    }
    case Ending::HelperEnds:
    case Ending::HelperKilled: {
        const pid_t openvpn = clientOpenVpn();
        ::kill(pid_t(m_helper->process.processId()), ending == Ending::HelperEnds ? SIGTERM : SIGKILL);
        QVERIFY(m_helper->process.waitForFinished(15000));
        // A killed helper had no time to take its rules away; its next start does.
        QCOMPARE(Nftables::hasHelperTable(), ending == Ending::HelperKilled);
        // OpenVPN ends with its helper; once orphaned, it is this test's to
        // reap (the first process of the test's process namespace).
        QTRY_VERIFY([openvpn] {
            const pid_t reaped = ::waitpid(openvpn, nullptr, WNOHANG);
            return reaped == openvpn || (reaped < 0 && errno == ECHILD);
        }());
        QVERIFY(startHelper());
        break;
    }
    }
    QTRY_VERIFY(!Nftables::hasHelperTable());
    QVERIFY(!m_serverSide.siteAnswers());
}

// The helper looks the server's name up before it blocks, and OpenVPN gets
// the address: its restart needs no lookup, and a new start under the block
// of a lost tunnel takes the address found before, its own lookup dropped.
void HelperLeaksTest::aServerNamedByHostNameNeedsNoLookupUnderTheBlock()
{
    RouterDns dns;
    QVERIFY(dns.start(m_serverSide.network()));
    ResolverOnTheRouter resolver;
    QVERIFY(resolver.start());
    const QString named = m_serverSide.clientProfile(0).replace(TestNetwork::serverAddress().toString(),
                                                                QString::fromLatin1(RouterDns::serverName));
    QVERIFY(named.contains(QStringLiteral("remote vpn.example.test 1194")));
    ServiceDetailScreen *screen = m_user->openConnected(named);
    QVERIFY(screen);
    QVERIFY(m_serverSide.siteAnswers());
    QVERIFY2(dns.questions.contains(QStringLiteral("vpn.example.test A")), qPrintable(dns.questions.join(u',')));
    const qsizetype asked = dns.questions.size();

    OutsideCapture capture;
    QVERIFY(capture.start());
    const qsizetype mark = m_user->statuses.size();
    QCOMPARE(::kill(clientOpenVpn(), SIGUSR1), 0);
    QTRY_VERIFY(m_user->statuses.mid(mark).contains(QStringLiteral("Connecting...")));
    QTRY_VERIFY_WITH_TIMEOUT(screen->isConnected() && !screen->isConnecting(), 30000);
    QVERIFY(m_serverSide.siteAnswers());

    QCOMPARE(::kill(clientOpenVpn(), SIGKILL), 0);
    QTRY_COMPARE(m_user->bars.last(), lostBar);
    screen->tapConnectButton();
    QTRY_VERIFY_WITH_TIMEOUT(screen->isConnected() && !screen->isConnecting(), 30000);
    QVERIFY(m_serverSide.siteAnswers());
    sendLetThrough();
    QVERIFY(capture.sawTheLetThrough());
    qInfo().noquote() << "a restart and a new start of a named server:" << capture.summary();
    QCOMPARE(capture.leaks(), QStringList());
    QCOMPARE(dns.questions.size(), asked);
}

QTEST_MAIN(HelperLeaksTest)
#include "tst_helperleaks.moc"
