// How the hook reads the DNS options a server pushed from OpenVPN's
// environment (foreign_option_1, foreign_option_2, ...).
#include "pusheddns.h"

#include <QtTest>

// Builds process environments from lists of option texts and compares the servers and search
// domains that PushedDns::fromEnvironment reads from them. Each data row holds the pushed options
// and the two expected lists, and the test slot does the numbering, so a row needs only plain
// option text.
class PushedDnsTest : public QObject
{
    Q_OBJECT

private slots:
    void readsForeignOptions_data();
    void readsForeignOptions();
};

void PushedDnsTest::readsForeignOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QStringList>("domains");

    QTest::newRow("nothing pushed") << QStringList() << QStringList() << QStringList();
    QTest::newRow("servers and domains in their order")
        << QStringList{"dhcp-option DNS 10.8.0.1", "dhcp-option DOMAIN corp.test", "dhcp-option DNS 10.8.0.2",
                       "dhcp-option DOMAIN-SEARCH lab.test"}
        << QStringList{"10.8.0.1", "10.8.0.2"} << QStringList{"corp.test", "lab.test"};
    QTest::newRow("IPv6 servers, either name") << QStringList{"dhcp-option DNS6 fd00::53", "dhcp-option DNS fd00::54"}
                                               << QStringList{"fd00::53", "fd00::54"} << QStringList();
    QTest::newRow("repeats once, domains in lower case")
        << QStringList{"dhcp-option DNS 10.8.0.1", "dhcp-option DNS 10.8.0.1", "dhcp-option DOMAIN Corp.Test",
                       "dhcp-option DOMAIN corp.test"}
        << QStringList{"10.8.0.1"} << QStringList{"corp.test"};
    // Only the last of the six texts yields a server. An entry that is skipped must not end the
    // reading, unlike a missing number.
    QTest::newRow("other options and malformed ones are left out")
        << QStringList{"dhcp-option WINS 10.8.0.9", "dhcp-option DNS not-an-address", "dhcp-option DNS",
                       "dhcp-option DNS 10.8.0.1 extra", "route 10.9.0.0 255.255.0.0", "dhcp-option DNS 10.8.0.3"}
        << QStringList{"10.8.0.3"} << QStringList();
}

void PushedDnsTest::readsForeignOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, servers);
    QFETCH(QStringList, domains);

    QProcessEnvironment environment;
    // Numbers start at 1. With four options the loop fills 1 to 4, 5 stays free and the extra
    // server below goes to 6; with none, only number 2 is set.
    for (int index = 0; index < options.size(); ++index)
        environment.insert(QStringLiteral("foreign_option_%1").arg(index + 1), options[index]);
    // A gap ends the list, as OpenVPN numbers without gaps.
    environment.insert(QStringLiteral("foreign_option_%1").arg(options.size() + 2), QStringLiteral("dhcp-option DNS 10.8.0.99"));

    const PushedDns dns = PushedDns::fromEnvironment(environment);
    // Addresses are compared as QHostAddress prints them, so the expected IPv6 texts have to be in
    // the short form, such as fd00::53.
    QStringList readServers;
    for (const QHostAddress &server : dns.servers)
        readServers.append(server.toString());
    QCOMPARE(readServers, servers);
    QCOMPARE(dns.searchDomains, domains);
}

QTEST_GUILESS_MAIN(PushedDnsTest)
#include "tst_pusheddns.moc"
