// The server names of a profile's remote options as OpenVPN reads them, and
// the profile with addresses in their place: port and protocol kept, inline
// data and comments never taken for options, the random host names OpenVPN
// would put in front of an address left out, and what comes out still
// passes the profile check.
#include "tunnel/ovpnconfigcheck.h"
#include "tunnel/ovpnremotes.h"

#include <QtTest>

using Addresses = QHash<QString, QString>;

class OvpnRemotesTest : public QObject
{
    Q_OBJECT

private slots:
    void hostNames_data();
    void hostNames();
    void withAddresses_data();
    void withAddresses();
};

void OvpnRemotesTest::hostNames_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("addresses only") << "client\nremote 10.0.0.1 1194\nremote 2001:db8::1 1194 udp6\n" << QStringList();
    QTest::newRow("a name, with port and protocol") << "remote vpn.example.test 1194 udp\n"
                                                    << QStringList{"vpn.example.test"};
    QTest::newRow("each once, in order, in connection blocks too")
        << "remote a.example.test\n<connection>\nremote b.example.test 443 tcp\n</connection>\nremote a.example.test\n"
        << QStringList{"a.example.test", "b.example.test"};
    QTest::newRow("quoted, with dashes, or behind setenv opt")
        << "remote \"a.example.test\"\n--remote b.example.test\nsetenv opt remote c.example.test 1195\n"
        << QStringList{"a.example.test", "b.example.test", "c.example.test"};
    QTest::newRow("never from comments or inline data")
        << "# remote a.example.test\n<ca>\nremote b.example.test\n</ca>\nremote-cert-tls server\n" << QStringList();
}

void OvpnRemotesTest::hostNames()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, names);
    QCOMPARE(OvpnRemotes::hostNames(profile), names);
}

void OvpnRemotesTest::withAddresses_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<Addresses>("addresses");
    QTest::addColumn<QString>("expected");
    const Addresses one{{"vpn.example.test", "192.0.2.7"}};
    QTest::newRow("the address in the name's place")
        << "client\nremote vpn.example.test 1194 udp\nauth-user-pass\n" << one
        << "client\nremote 192.0.2.7 1194 udp\nauth-user-pass\n";
    QTest::newRow("in a connection block, quoted, behind setenv opt")
        << "<connection>\nremote \"vpn.example.test\" \"443\" tcp\n</connection>\nsetenv opt remote vpn.example.test\n"
        << one << "<connection>\nremote 192.0.2.7 443 tcp\n</connection>\nremote 192.0.2.7\n";
    QTest::newRow("an IPv6 address") << "remote vpn.example.test 1194 udp6\n"
                                     << Addresses{{"vpn.example.test", "2001:db8::7"}} << "remote 2001:db8::7 1194 udp6\n";
    QTest::newRow("names without an address and addresses stay")
        << "remote other.example.test 1194\nremote 10.0.0.1 1194\n" << one
        << "remote other.example.test 1194\nremote 10.0.0.1 1194\n";
    // It would make "3f2a9c1b7d4e.192.0.2.7" of the address.
    QTest::newRow("no random host names") << "remote vpn.example.test\nremote-random-hostname\nsetenv REMOTE_RANDOM_HOSTNAME\n"
                                          << one << "remote 192.0.2.7\n\n\n";
    // Nothing to put random letters in front of, so nothing to take away: a
    // profile of that option alone would have become an empty one.
    QTest::newRow("random host names without a name given an address")
        << "remote-random-hostname\nremote 10.0.0.1 1194\n" << one << "remote-random-hostname\nremote 10.0.0.1 1194\n";
    QTest::newRow("random host names alone") << "remote-random-hostname\n" << one << "remote-random-hostname\n";
    QTest::newRow("inline data untouched") << "<ca>\nremote vpn.example.test\n</ca>\nremote vpn.example.test\n" << one
                                           << "<ca>\nremote vpn.example.test\n</ca>\nremote 192.0.2.7\n";
    QTest::newRow("a word OpenVPN reads in quotes keeps them")
        << "remote vpn.example.test 1194 \"u d\\\"p\"\n" << one << "remote 192.0.2.7 1194 \"u d\\\"p\"\n";
}

void OvpnRemotesTest::withAddresses()
{
    QFETCH(QString, profile);
    QFETCH(Addresses, addresses);
    QFETCH(QString, expected);
    const QString result = OvpnRemotes::withAddresses(profile, addresses);
    QCOMPARE(result, expected);
    if (OvpnConfigCheck::check(profile).refusal.isEmpty())
        QCOMPARE(OvpnConfigCheck::check(result).refusal, QString());
}

QTEST_APPLESS_MAIN(OvpnRemotesTest)
#include "tst_ovpnremotes.moc"
