// How the helper looks up the server names of several users' profiles: one
// user's names at a resolver that never answers hold up no other user's
// start, a start's lookups as a whole have a deadline, and a dropped start's
// lookups no longer take its user's turns. The test's own view of the system
// (its mount namespace) points the resolver at a DNS server of the test's on
// loopback, which notes every name it is asked and answers none until the
// test lets it, and lists the other user's server in /etc/hosts. A stand-in
// for OpenVPN (a shell script) takes the part of OpenVPN. Runs as the real
// root in namespaces of its own, so that it can act as several users.
#include "dnsquery.h"
#include "helperclient.h"
#include "helperprocess.h"
#include "hostlookups.h"
#include "systemfilecovers.h"
#include "testcallers.h"
#include "tunnel/helperprotocol.h"

#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QHostAddress silentServer(QStringLiteral("127.0.0.2"));
// The name /etc/hosts gives an address.
const QString listedName = QStringLiteral("vpn.hosts.test");
const QString upMarker = QStringLiteral("Initialization Sequence Completed");
// Says it is up and ends when asked to.
const QString standInOpenVpn = QStringLiteral("#!/bin/sh\n"
                                              "trap 'exit 0' TERM\n"
                                              "echo \"2026-01-31 12:00:00 us=123456 %1\"\n"
                                              "while :; do sleep 1 & wait $!; done\n")
                                   .arg(upMarker);

// The names of `count` servers only the silent DNS server is asked about.
QStringList silentNames(int count)
{
    QStringList names;
    for (int server = 1; server <= count; ++server)
        names.append(QStringLiteral("server-%1.silent.test").arg(server));
    return names;
}

QString profileNaming(const QStringList &names)
{
    QString profile = QStringLiteral("client\ndev tun\nauth-user-pass\n");
    for (const QString &name : names)
        profile += QStringLiteral("remote %1 1194\n").arg(name);
    return profile;
}

QJsonObject startRequest(const QString &profile)
{
    return {{QStringLiteral("type"), HelperProtocol::Type::start},
            {QStringLiteral("profile"), profile},
            {QStringLiteral("username"), QStringLiteral("user")},
            {QStringLiteral("password"), QStringLiteral("secret")}};
}

// The DNS server of the test's resolver: it notes every name it is asked
// and answers nothing until released; from then on it says "no such name"
// to every query, those it held and those that come, so that the helper's
// lookups return.
class SilentDns
{
public:
    bool start()
    {
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { read(); });
        return m_socket.bind(silentServer, 53);
    }

    void release()
    {
        m_released = true;
        for (const Query &query : std::as_const(m_held))
            answer(query);
        m_held.clear();
    }

    // How many of `names` it has been asked about, the queries that came so far read.
    qsizetype askedOf(const QStringList &names)
    {
        read();
        return std::count_if(names.cbegin(), names.cend(), [this](const QString &name) { return m_asked.contains(name); });
    }

private:
    struct Query
    {
        QByteArray datagram;
        DnsQuery::Question question;
        QHostAddress from;
        quint16 port = 0;
    };

    void read()
    {
        while (m_socket.hasPendingDatagrams()) {
            Query query;
            query.datagram.resize(m_socket.pendingDatagramSize());
            query.datagram.resize(m_socket.readDatagram(query.datagram.data(), query.datagram.size(), &query.from,
                                                        &query.port));
            const std::optional<DnsQuery::Question> question = DnsQuery::questionOf(query.datagram);
            if (!question)
                continue;
            query.question = *question;
            m_asked.insert(question->name);
            if (m_released)
                answer(query);
            else
                m_held.append(query);
        }
    }

    void answer(const Query &query)
    {
        m_socket.writeDatagram(DnsQuery::reply(query.datagram, query.question, false), query.from, query.port);
    }

    QUdpSocket m_socket;
    QSet<QString> m_asked;
    QList<Query> m_held;
    bool m_released = false;
};

enum class Drop { Stop, NewerStart };

} // namespace

Q_DECLARE_METATYPE(Drop)

class HelperLookupsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneUsersSilentNamesHoldUpNoOtherUser();
    void startsPastTheDeadlineAreRefused_data();
    void startsPastTheDeadlineAreRefused();
    void aNameAnsweredBeforeTakesItsAddressAtTheDeadline();
    void aDroppedStartLooksUpNoMore_data();
    void aDroppedStartLooksUpNoMore();

private:
    bool startHelper(const QStringList &extraArguments = {});
    // Connects as a member and starts with a profile of `names`, until the
    // silent DNS server is asked about them.
    bool startLookingUp(HelperClient &client, const QStringList &names);

    QTemporaryDir m_folder;
    SystemFileCovers m_files;
    std::unique_ptr<SilentDns> m_dns;
    std::unique_ptr<HelperProcess> m_helper;
};

void HelperLookupsTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // Patient enough that no lookup of a held query gives up during a test.
    QVERIFY(m_files.cover(QStringLiteral("/etc/resolv.conf"),
                          "nameserver " + silentServer.toString().toLatin1() + "\noptions timeout:30 attempts:5\n"));
    QVERIFY(m_files.cover(QStringLiteral("/etc/nsswitch.conf"), "hosts: files dns\n"));
    QVERIFY(m_files.cover(QStringLiteral("/etc/hosts"),
                          "127.0.0.1 localhost\n127.0.0.3 " + listedName.toLatin1() + "\n"));
}

void HelperLookupsTest::init()
{
    m_dns = std::make_unique<SilentDns>();
    QVERIFY(m_dns->start());
}

void HelperLookupsTest::cleanup()
{
    // The lookups still held return, and the helper ends.
    m_dns->release();
    if (m_helper)
        QCOMPARE(m_helper->terminate(), 0);
    m_helper.reset();
    m_dns.reset();
}

bool HelperLookupsTest::startHelper(const QStringList &extraArguments)
{
    m_helper = std::make_unique<HelperProcess>();
    return m_helper->startWithOpenVpn(TestCallers::trustedGroup, standInOpenVpn, m_folder.path(), extraArguments);
}

bool HelperLookupsTest::startLookingUp(HelperClient &client, const QStringList &names)
{
    if (!client.connectAs(m_helper->socketPath(), TestCallers::member))
        return false;
    client.send(startRequest(profileNaming(names)));
    return QTest::qWaitFor([&] { return m_dns->askedOf(names) > 0; });
}

// A member's profile of the most servers a profile may name, none of them
// answered, and another member's start goes on at once.
void HelperLookupsTest::oneUsersSilentNamesHoldUpNoOtherUser()
{
    QVERIFY(startHelper());
    const QStringList names = silentNames(64);
    HelperClient flooding;
    QVERIFY(startLookingUp(flooding, names));

    HelperClient other;
    QVERIFY(other.connectAs(m_helper->socketPath(), TestCallers::otherMember));
    const int run = other.startRun(startRequest(profileNaming({listedName})));
    QVERIFY(run > 0);
    QVERIFY(other.waitForOutput(run, upMarker));
    // All the while the first start waits for its names, asking a few at a time.
    QVERIFY(!flooding.waitFor(HelperProtocol::Type::started, 0));
    QVERIFY(!flooding.waitFor(HelperProtocol::Type::startRefused, 0));
    QVERIFY(m_dns->askedOf(names) <= HostLookups::lookupsPerUser);
}

void HelperLookupsTest::startsPastTheDeadlineAreRefused_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("one name") << silentNames(1)
                              << QStringLiteral("The VPN server's name server-1.silent.test could not be looked up "
                                                "within 2 seconds.");
    QTest::newRow("the most names")
        << silentNames(64)
        << QStringLiteral("The VPN server's names server-1.silent.test, server-2.silent.test, server-3.silent.test "
                          "and 61 more could not be looked up within 2 seconds.");
    const QString longName = QString(50, u'a') + u'.' + QString(50, u'b') + QStringLiteral(".silent.test");
    QTest::newRow("a long name") << QStringList{longName}
                                 << QStringLiteral("The VPN server's name %1... could not be looked up within 2 seconds.")
                                        .arg(longName.left(60));
    QTest::newRow("a name of other letters, and another name")
        << QStringList{QStringLiteral("v\u00e4st.silent.test"), QStringLiteral("server-1.silent.test")}
        << QStringLiteral("The VPN server's names v\\xc3\\xa4st.silent.test and server-1.silent.test could not be "
                          "looked up within 2 seconds.");
}

void HelperLookupsTest::startsPastTheDeadlineAreRefused()
{
    QFETCH(QStringList, names);
    QFETCH(QString, refusal);
    QVERIFY(startHelper({QStringLiteral("--lookup-seconds"), QStringLiteral("2")}));
    HelperClient client;
    QVERIFY(client.connectAs(m_helper->socketPath(), TestCallers::member));
    client.send(startRequest(profileNaming(names)));
    const std::optional<QJsonObject> refused = client.waitFor(HelperProtocol::Type::startRefused, 15000);
    QVERIFY(refused);
    QCOMPARE(refused->value(QStringLiteral("reason")).toString(), refusal);
    QVERIFY(!client.waitFor(HelperProtocol::Type::started, 0));
}

// As a name whose lookup fails does.
void HelperLookupsTest::aNameAnsweredBeforeTakesItsAddressAtTheDeadline()
{
    QVERIFY(startHelper({QStringLiteral("--lookup-seconds"), QStringLiteral("2")}));
    HelperClient client;
    QVERIFY(client.connectAs(m_helper->socketPath(), TestCallers::member));
    const QJsonObject start = startRequest(profileNaming({listedName}));
    QVERIFY(client.startRun(start) > 0);
    QVERIFY(m_helper->stopRuns(TestCallers::member));

    // Now only the silent DNS server could answer for it.
    SystemFileCovers unlisted;
    QVERIFY(unlisted.cover(QStringLiteral("/etc/hosts"), "127.0.0.1 localhost\n"));
    const int run = client.startRun(start);
    QVERIFY(run > 0);
    QVERIFY(client.waitForOutput(run, upMarker));
    QCOMPARE(m_dns->askedOf({listedName}), 1);
}

void HelperLookupsTest::aDroppedStartLooksUpNoMore_data()
{
    QTest::addColumn<Drop>("drop");
    QTest::newRow("stopped before it began") << Drop::Stop;
    QTest::newRow("replaced by a start without names") << Drop::NewerStart;
}

// The dropped start's names that were still waiting are never asked for,
// so the user's next start is looked up once the lookups already inside the
// resolver have returned, not after the dropped start's other names.
void HelperLookupsTest::aDroppedStartLooksUpNoMore()
{
    QFETCH(Drop, drop);
    QVERIFY(startHelper());
    const QStringList names = silentNames(64);
    HelperClient client;
    QVERIFY(startLookingUp(client, names));

    switch (drop) {
    case Drop::Stop:
        client.send({{QStringLiteral("type"), HelperProtocol::Type::stop}});
        QVERIFY(client.waitFor(HelperProtocol::Type::stopped));
        break;
    case Drop::NewerStart:
        QVERIFY(client.startRun(startRequest(profileNaming({QStringLiteral("127.0.0.1")}))) > 0);
        break;
    }
    QVERIFY(client.waitFor(HelperProtocol::Type::startRefused));
    // What is inside the resolver now returns.
    m_dns->release();

    const int run = client.startRun(startRequest(profileNaming({listedName})));
    QVERIFY(run > 0);
    QVERIFY(client.waitForOutput(run, upMarker));
    QVERIFY(m_dns->askedOf(names) <= HostLookups::lookupsPerUser);
}

QTEST_GUILESS_MAIN(HelperLookupsTest)
#include "tst_helperlookups.moc"
