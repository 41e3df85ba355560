// How long the helper blocks the traffic that would leave outside the tunnel
// (its nftables table inet tavrinvpn), and that it touches no other table:
// from a start until the user's own stop, through a lost tunnel and a server
// switch's wait, never after a start that failed, a stop, the helper's end
// or a helper's start after a crash; one user's stop leaves another user's
// block; a kept block lapses when no start follows, and root's unblock lifts
// it at once; nft failing for a while, or slow, keeps nobody off the network
// for ever and holds up no other user. The client's own tunnel layer makes the choices a screen makes; a
// stand-in for OpenVPN (a shell script) plays the runs, so that the test
// decides how each run ends. Runs as the real root in namespaces of its own,
// where the rules it sees are only its own.
#include "controllednft.h"
#include "helperclient.h"
#include "helperprocess.h"
#include "nftables.h"
#include "testcallers.h"
#include "tunnel/helperprotocol.h"
#include "tunnelharness.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

namespace {

const QString profile = QStringLiteral("client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n");
const QString ourTable = QStringLiteral("table inet tavrinvpn");
const QString lostBar = QStringLiteral("The VPN connection was lost. Tap to connect again.");
const QString connectedBar = QStringLiteral("Connected to VPN.");
const QByteArray blockSeen = "the block is in place";

// What the stand-in does, as shell commands. Each "opened" line names a device
// of its own (the process id in it), as two OpenVPN runs open tun0 and tun1.
const QByteArray opens = "echo \"TUN/TAP device tunfake$$ opened\"\n";
const QByteArray comesUp = opens + "echo 'Initialization Sequence Completed'\n";
const QByteArray staysUp = "while :; do sleep 1 & wait $!; done\n";

// Other programs' tables, as a desktop's firewall keeps them.
const QByteArray foreignTables = "table inet test_firewall {\n"
                                 "  set trusted { type ipv4_addr; elements = { 192.0.2.1, 198.51.100.7 }; }\n"
                                 "  chain output { type filter hook output priority 10; policy accept;\n"
                                 "    ip daddr @trusted counter accept; }\n"
                                 "  chain input { type filter hook input priority 10; policy accept; }\n"
                                 "}\n"
                                 "table ip test_nat {\n"
                                 "  chain postrouting { type nat hook postrouting priority 100; oifname \"eth9\" masquerade; }\n"
                                 "}\n";

enum class Step {
    None,       // the run ends as it ends by itself
    Disconnect, // the user taps Disconnect
    SwitchStop, // a server switch stops the tunnel, to start the new one five seconds later
};

enum class Lift {
    OwnerEnds,        // the connection screen that showed the lost tunnel is left
    ScreenFindsNoRun, // a connection screen opens, here or in a later client, and finds no tunnel
    RefusedStart,     // a start the client refuses (the profile was not loaded)
    UserStop,         // the servers list's Disconnect, and the logout's stop
};

enum class AfterFailure {
    NftWorksAgain,
    HelperEnds, // SIGTERM, nobody blocked any more
};

enum class AfterKeptStop {
    NothingFollows,
    StartFollows,
    RootUnblocks,
};

// What the helper's journal says once when nft fails, however often it tries again.
const QString updateFailure = QStringLiteral("cannot update the rules for traffic outside the tunnel");

QJsonObject request(QLatin1StringView type)
{
    return {{QStringLiteral("type"), type}};
}

QJsonObject startRequest()
{
    return {{QStringLiteral("type"), HelperProtocol::Type::start},
            {QStringLiteral("profile"), profile},
            {QStringLiteral("username"), QStringLiteral("user")},
            {QStringLiteral("password"), QStringLiteral("secret")}};
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Lift)
Q_DECLARE_METATYPE(AfterFailure)
Q_DECLARE_METATYPE(AfterKeptStop)

class HelperBlockTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void whatAnEndLeaves_data();
    void whatAnEndLeaves();
    void aKeptBlockGoes_data();
    void aKeptBlockGoes();
    void connectingAgainAfterALossKeepsTheBlock();
    void theRunsDevicesAreLetThrough();
    void oneUsersStopLeavesAnothersBlock();
    void unblockLeavesARunningTunnelsBlock();
    void aStartThatCannotBeBlockedIsRefused();
    void theHelpersEndAndStartLeaveNoRule_data();
    void theHelpersEndAndStartLeaveNoRule();
    void aFailedUpdateIsTriedAgain_data();
    void aFailedUpdateIsTriedAgain();
    void aKeptBlockEnds_data();
    void aKeptBlockEnds();
    void aSlowNftHoldsUpNoOtherUser();
    void aStartAskingForTheTableBeingMadeIsAnswered();
    void aRequestWhileTheBlockIsPutInPlace_data();
    void aRequestWhileTheBlockIsPutInPlace();

private:
    void behave(const QByteArray &commands);
    // Starts a helper (in place of the one running) with `extraArguments`.
    bool startHelper(const QStringList &extraArguments = {});
    // Connects the harness (as root) with the stand-in behaving as told.
    void connectClient(TunnelHarness &client);
    // Starts a run of `caller` on `client`; its number once the stand-in is up, or 0.
    int startRun(HelperClient &client, const Caller &caller);
    QString behaviourPath() const { return m_folder.filePath(QStringLiteral("behaviour")); }
    QString releasePath() const { return m_folder.filePath(QStringLiteral("release")); }

    QTemporaryDir m_folder;
    std::unique_ptr<ControlledNft> m_nft;
    std::unique_ptr<HelperProcess> m_helper;
    QStringList m_helperArguments; // those of the helper running
    QString m_firewall; // the foreign tables as they were before any test
    QString m_nat;
};

void HelperBlockTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QCOMPARE(Nftables::run({QStringLiteral("-f"), QStringLiteral("-")}, foreignTables), QString());
    m_firewall = Nftables::listing(QStringLiteral("inet"), QStringLiteral("test_firewall"));
    m_nat = Nftables::listing(QStringLiteral("ip"), QStringLiteral("test_nat"));
    QVERIFY2(m_firewall.contains(QStringLiteral("198.51.100.7")), qPrintable(m_firewall));
    m_nft = std::make_unique<ControlledNft>();
    QVERIFY(m_nft->isMounted());
    QVERIFY(startHelper());
    QVERIFY(!Nftables::hasHelperTable());
}

void HelperBlockTest::cleanup()
{
    QFile(releasePath()).open(QIODevice::WriteOnly);
    m_nft->setFailing(false);
    if (!m_helper || m_helper->process.state() != QProcess::Running || !m_helperArguments.isEmpty())
        QVERIFY(startHelper());
    for (const Caller &caller : {TestCallers::root, TestCallers::member, TestCallers::otherMember})
        QVERIFY(m_helper->stopRuns(caller));
    QVERIFY(!Nftables::hasHelperTable());
    QFile::remove(releasePath());
    // Whatever the helper did, the other tables are as they were.
    QCOMPARE(Nftables::listing(QStringLiteral("inet"), QStringLiteral("test_firewall")), m_firewall);
    QCOMPARE(Nftables::listing(QStringLiteral("ip"), QStringLiteral("test_nat")), m_nat);
}

void HelperBlockTest::cleanupTestCase()
{
    if (m_helper)
        QCOMPARE(m_helper->terminate(), 0);
}

void HelperBlockTest::behave(const QByteArray &commands)
{
    QFile file(behaviourPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(commands), commands.size());
}

bool HelperBlockTest::startHelper(const QStringList &extraArguments)
{
    // It says whether the block was there before it ran, as OpenVPN's first packet would find it.
    const QString standIn = QStringLiteral("#!/bin/sh\n"
                                           "if nft list tables | grep -qx '%1'; then echo '%2'; fi\n"
                                           ". '%3'\n")
                                .arg(ourTable, QString::fromLatin1(blockSeen), behaviourPath());
    m_helper = std::make_unique<HelperProcess>();
    m_helperArguments = extraArguments;
    return m_helper->startWithOpenVpn(TestCallers::trustedGroup, standIn, m_folder.path(), extraArguments);
}

void HelperBlockTest::connectClient(TunnelHarness &client)
{
    QCOMPARE(client.controller.writeServerConfig(57, profile), QString());
    client.controller.connectVpn(57, QStringLiteral("user"), QStringLiteral("secret"));
    // The block is there before OpenVPN runs.
    QTRY_VERIFY2(client.controller.progressText().contains(QString::fromLatin1(blockSeen)),
                 qPrintable(client.controller.progressText()));
}


int HelperBlockTest::startRun(HelperClient &client, const Caller &caller)
{
    if (!client.connectAs(m_helper->socketPath(), caller))
        return 0;
    const int run = client.startRun(startRequest());
    return run > 0 && client.waitForOutput(run, QString::fromLatin1(blockSeen))
                   && client.waitForOutput(run, QStringLiteral("Initialization Sequence Completed"))
               ? run
               : 0;
}

void HelperBlockTest::whatAnEndLeaves_data()
{
    QTest::addColumn<QByteArray>("openvpn");
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("blockStays");
    QTest::addColumn<QStringList>("bars");
    // The user did not stop it, and "Tap to connect again" connects under the block.
    QTest::newRow("a tunnel that was up, its OpenVPN ended by itself")
        << comesUp + "exit 0\n" << Step::None << true << QStringList{connectedBar, lostBar};
    // Nothing was up to protect, and a block would keep the user off the network with no tunnel coming.
    // A minute of waiting: the restart's limit.
    QTest::newRow("a tunnel that was up, its restart not back in time")
        << comesUp + "echo 'SIGUSR1[soft,ping-restart] received, process restarting'\n" + staysUp << Step::None << true
        << QStringList{connectedBar, lostBar};
    QTest::newRow("OpenVPN ended before the tunnel came up")
        << QByteArray("exit 1\n") << Step::None << false
        << QStringList{QStringLiteral("Failed to connect to VPN: OpenVPN stopped before the tunnel came up.")};
    QTest::newRow("the server refused the credentials")
        << opens + "echo 'AUTH: Received control message: AUTH_FAILED'\n" + staysUp << Step::None << false
        << QStringList{QStringLiteral("Failed to connect to VPN: the VPN user name or password was refused.")};
    QTest::newRow("OpenVPN failed") << comesUp + "echo 'Exiting due to fatal error'\n" + staysUp << Step::None << false
                                    << QStringList{connectedBar, QStringLiteral("Exiting due to fatal error. Retry again.")};
    QTest::newRow("the user's stop") << comesUp + staysUp << Step::Disconnect << false << QStringList{connectedBar};
    // The new server's start follows five seconds later.
    QTest::newRow("a server switch's stop") << comesUp + staysUp << Step::SwitchStop << true << QStringList{connectedBar};
}

void HelperBlockTest::whatAnEndLeaves()
{
    QFETCH(QByteArray, openvpn);
    QFETCH(Step, step);
    QFETCH(bool, blockStays);
    QFETCH(QStringList, bars);
    behave(openvpn);
    TunnelHarness client(m_helper->socketPath());
    QSignalSpy failed(&client.controller, &TunnelController::runFailed);
    QSignalSpy connected(&client.controller, &TunnelController::connected);
    connectClient(client);
    switch (step) {
    case Step::None:
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, TunnelController::restartLimitMs + 10000);
        break;
    case Step::Disconnect:
    case Step::SwitchStop:
        QTRY_COMPARE(connected.count(), 1);
        client.controller.disconnectVpn(step == Step::SwitchStop ? HelperProtocol::AfterStop::KeepBlocking
                                                                 : HelperProtocol::AfterStop::Unblock);
        break;
    }
    QTRY_VERIFY(!m_helper->isRunning(TestCallers::root));
    if (blockStays)
        QVERIFY(Nftables::hasHelperTable());
    else
        QTRY_VERIFY(!Nftables::hasHelperTable());
    QCOMPARE(client.bars, bars);
}

void HelperBlockTest::aKeptBlockGoes_data()
{
    QTest::addColumn<Lift>("lift");
    QTest::newRow("the screen of the lost tunnel is left") << Lift::OwnerEnds;
    QTest::newRow("a connection screen finds no tunnel") << Lift::ScreenFindsNoRun;
    QTest::newRow("a start that is refused") << Lift::RefusedStart;
    QTest::newRow("the user's stop") << Lift::UserStop;
}

// A lost tunnel's block stays for the tap that connects again, but never
// keeps the user off the network once that screen is gone, another finds no
// tunnel, a start fails or the user stops.
void HelperBlockTest::aKeptBlockGoes()
{
    QFETCH(Lift, lift);
    behave(comesUp + "exit 0\n");
    TunnelHarness client(m_helper->socketPath());
    QSignalSpy failed(&client.controller, &TunnelController::runFailed);
    connectClient(client);
    QTRY_COMPARE(failed.count(), 1);
    QTRY_VERIFY(!m_helper->isRunning(TestCallers::root));
    QVERIFY(Nftables::hasHelperTable());

    // Its request goes while it is there.
    TunnelHarness nextClient(m_helper->socketPath());
    switch (lift) {
    case Lift::OwnerEnds:
        client.controller.end();
        break;
    case Lift::ScreenFindsNoRun:
        QCOMPARE(nextClient.vpnConnected(), std::optional<bool>(false));
        nextClient.controller.unblock();
        break;
    case Lift::RefusedStart:
        client.controller.connectVpn(58, QStringLiteral("user"), QStringLiteral("secret"));
        QCOMPARE(client.bars.last(), QStringLiteral("The server's configuration has not been loaded. Open the service again."));
        break;
    case Lift::UserStop:
        QVERIFY(client.services.client.openVpn().killOpenVpn());
        break;
    }
    QTRY_VERIFY(!Nftables::hasHelperTable());
}

// "Tap to connect again": the new tunnel's start keeps the lost one's block,
// with nothing let out between them, and the new device is let through.
void HelperBlockTest::connectingAgainAfterALossKeepsTheBlock()
{
    behave(comesUp + "exit 0\n");
    TunnelHarness client(m_helper->socketPath());
    QSignalSpy failed(&client.controller, &TunnelController::runFailed);
    QSignalSpy connected(&client.controller, &TunnelController::connected);
    connectClient(client);
    QTRY_COMPARE(failed.count(), 1);
    QTRY_VERIFY(!m_helper->isRunning(TestCallers::root));
    QVERIFY(Nftables::hasHelperTable());

    behave(comesUp + staysUp);
    client.controller.connectVpn(57, QStringLiteral("user"), QStringLiteral("secret"));
    QTRY_COMPARE(connected.count(), 2);
    QVERIFY(Nftables::hasHelperTable());
    QVERIFY2(Nftables::listing(QStringLiteral("inet"), QStringLiteral("tavrinvpn")).contains(QStringLiteral("tunfake")),
             qPrintable(Nftables::listing(QStringLiteral("inet"), QStringLiteral("tavrinvpn"))));
    client.controller.disconnectVpn();
    QTRY_VERIFY(!Nftables::hasHelperTable());
}

// The device a run opened is let through, a device it opens again in its
// place replaces it, and a name no device can have never reaches the rules.
void HelperBlockTest::theRunsDevicesAreLetThrough()
{
    behave("echo 'TUN/TAP device tunfake0 opened'\n"
           "echo 'Initialization Sequence Completed'\n"
           "while [ ! -e '" + releasePath().toUtf8() + "' ]; do sleep 0.05; done\n"
           "rm '" + releasePath().toUtf8() + "'\n"
           "echo 'TUN/TAP device tunfake\"x opened'\n"
           "echo 'TUN/TAP device tunfake1 opened'\n"
           "echo 'Initialization Sequence Completed'\n" + staysUp);
    HelperClient client;
    const int run = startRun(client, TestCallers::member);
    QVERIFY(run > 0);
    const auto listing = [] { return Nftables::listing(QStringLiteral("inet"), QStringLiteral("tavrinvpn")); };
    QTRY_VERIFY2(listing().contains(QStringLiteral("oifname \"tunfake0\" accept")), qPrintable(listing()));
    QVERIFY(listing().contains(QStringLiteral("iifname \"tunfake0\" accept")));

    QVERIFY(QFile(releasePath()).open(QIODevice::WriteOnly));
    QVERIFY(client.waitForOutput(run, QStringLiteral("TUN/TAP device tunfake1 opened")));
    QTRY_VERIFY2(listing().contains(QStringLiteral("oifname \"tunfake1\" accept")), qPrintable(listing()));
    QVERIFY(!listing().contains(QStringLiteral("tunfake0")));
    QVERIFY(!listing().contains(QStringLiteral("tunfake\"")));
    QVERIFY(m_helper->isRunning(TestCallers::member));
}

// The rules are the whole system's: while one user's tunnel is meant to be
// up, everybody's traffic outside the tunnels is blocked, and only the last
// user's stop lifts it.
void HelperBlockTest::oneUsersStopLeavesAnothersBlock()
{
    behave(comesUp + staysUp);
    HelperClient first;
    HelperClient second;
    const int firstRun = startRun(first, TestCallers::member);
    const int secondRun = startRun(second, TestCallers::otherMember);
    QVERIFY(firstRun > 0 && secondRun > 0);
    const QString firstDevice = first.tunDevice(firstRun);
    const QString secondDevice = second.tunDevice(secondRun);
    const auto listing = [] { return Nftables::listing(QStringLiteral("inet"), QStringLiteral("tavrinvpn")); };
    QTRY_VERIFY2(listing().contains(firstDevice) && listing().contains(secondDevice), qPrintable(listing()));

    first.send(request(HelperProtocol::Type::stop));
    QVERIFY(first.waitFor(HelperProtocol::Type::ended));
    QTRY_VERIFY2(!listing().contains(firstDevice), qPrintable(listing()));
    QVERIFY(listing().contains(secondDevice));

    second.send(request(HelperProtocol::Type::stop));
    QTRY_VERIFY(!Nftables::hasHelperTable());
}

// A screen that finds no tunnel asks for the block to go; a tunnel that is
// running keeps it.
void HelperBlockTest::unblockLeavesARunningTunnelsBlock()
{
    behave(comesUp + staysUp);
    HelperClient client;
    QVERIFY(startRun(client, TestCallers::member) > 0);
    client.send(request(HelperProtocol::Type::unblock));
    const std::optional<QJsonObject> answer = client.waitFor(HelperProtocol::Type::unblocked);
    QVERIFY(answer);
    QCOMPARE(answer->value(HelperProtocol::blocked), QJsonValue(true));
    QVERIFY(Nftables::hasHelperTable());

    HelperClient other;
    QVERIFY(other.connectAs(m_helper->socketPath(), TestCallers::otherMember));
    other.send(request(HelperProtocol::Type::unblock));
    const std::optional<QJsonObject> othersAnswer = other.waitFor(HelperProtocol::Type::unblocked);
    QVERIFY(othersAnswer);
    QCOMPARE(othersAnswer->value(HelperProtocol::blocked), QJsonValue(false));
    QVERIFY(Nftables::hasHelperTable());
}

// nft refuses the helper's table (another program holds one of that name
// that only it may change): the start is refused in one sentence and no
// OpenVPN runs without the block.
void HelperBlockTest::aStartThatCannotBeBlockedIsRefused()
{
    behave(comesUp + staysUp);
    QProcess owner;
    owner.start(QStringLiteral("nft"), {QStringLiteral("-i")});
    QVERIFY(owner.waitForStarted());
    owner.write("add table inet tavrinvpn { flags owner; }\n");
    QTRY_VERIFY(Nftables::hasHelperTable());

    HelperClient client;
    QVERIFY(client.connectAs(m_helper->socketPath(), TestCallers::member));
    client.send(startRequest());
    const std::optional<QJsonObject> refused = client.waitFor(HelperProtocol::Type::startRefused);
    QVERIFY(refused);
    const QString reason = refused->value(QStringLiteral("reason")).toString();
    QVERIFY2(reason.startsWith(QStringLiteral("The VPN helper cannot block the traffic that would leave outside the VPN: "))
                 && reason.contains(QStringLiteral("Operation not permitted")) && !reason.contains(u'\n'),
             qPrintable(reason));
    QVERIFY(!m_helper->isRunning(TestCallers::member));

    // The owner's table goes with it.
    owner.closeWriteChannel();
    QVERIFY(owner.waitForFinished());
    QTRY_VERIFY(!Nftables::hasHelperTable());
}

void HelperBlockTest::theHelpersEndAndStartLeaveNoRule_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("removeRulesFirst");
    QTest::newRow("the helper's end (SIGTERM), then a new helper") << int(SIGTERM) << false;
    // It had no time to take its rules away; nobody's tunnel is up any more.
    QTest::newRow("a killed helper (SIGKILL), then a new helper") << int(SIGKILL) << false;
    QTest::newRow("a killed helper, then the unit's clean-up (--remove-rules)") << int(SIGKILL) << true;
}

void HelperBlockTest::theHelpersEndAndStartLeaveNoRule()
{
    QFETCH(int, signal);
    QFETCH(bool, removeRulesFirst);
    behave(comesUp + staysUp);
    HelperClient client;
    QVERIFY(startRun(client, TestCallers::member) > 0);
    QVERIFY(Nftables::hasHelperTable());

    ::kill(pid_t(m_helper->process.processId()), signal);
    QVERIFY(m_helper->process.waitForFinished(15000));
    // OpenVPN ends with its helper in any case.
    QVERIFY(client.waitForClosed(15000));
    QCOMPARE(Nftables::hasHelperTable(), signal == SIGKILL);
    if (removeRulesFirst) {
        QCOMPARE(QProcess::execute(QStringLiteral(HELPER_PROGRAM), {QStringLiteral("--remove-rules")}), 0);
        QVERIFY(!Nftables::hasHelperTable());
    }
    QVERIFY(startHelper());
    QVERIFY(!Nftables::hasHelperTable());
    QVERIFY(!m_helper->isRunning(TestCallers::member));
}

void HelperBlockTest::aFailedUpdateIsTriedAgain_data()
{
    QTest::addColumn<AfterFailure>("after");
    QTest::newRow("nft works again") << AfterFailure::NftWorksAgain;
    QTest::newRow("the helper ends") << AfterFailure::HelperEnds;
}

// nft fails for a while (no file descriptor left) when the user's stop is to
// take the table away: the helper tries again until the table is gone, says
// so once, and its end takes the table away too, though nobody is blocked
// any more.
void HelperBlockTest::aFailedUpdateIsTriedAgain()
{
    QFETCH(AfterFailure, after);
    behave(comesUp + staysUp);
    HelperClient client;
    QVERIFY(startRun(client, TestCallers::member) > 0);
    m_nft->setFailing(true);
    client.send(request(HelperProtocol::Type::stop));
    QVERIFY(client.waitFor(HelperProtocol::Type::ended));
    QTRY_VERIFY(m_nft->failedCalls() >= 1);
    QVERIFY(Nftables::hasHelperTable());

    switch (after) {
    case AfterFailure::NftWorksAgain:
        QTRY_VERIFY_WITH_TIMEOUT(m_nft->failedCalls() >= 2, 10000);
        m_nft->setFailing(false);
        QTRY_VERIFY_WITH_TIMEOUT(!Nftables::hasHelperTable(), 15000);
        QCOMPARE(m_helper->log().count(updateFailure), 1);
        break;
    case AfterFailure::HelperEnds: {
        const int failedBefore = m_nft->failedCalls();
        ::kill(pid_t(m_helper->process.processId()), SIGTERM);
        // Its end tries to take the table away (and fails), then nft works again.
        QTRY_VERIFY(m_nft->failedCalls() > failedBefore);
        m_nft->setFailing(false);
        QVERIFY(m_helper->process.waitForFinished(15000));
        QCOMPARE(m_helper->process.exitCode(), 0);
        QVERIFY(!Nftables::hasHelperTable());
        break;
    }
    }
}

void HelperBlockTest::aKeptBlockEnds_data()
{
    QTest::addColumn<AfterKeptStop>("after");
    QTest::addColumn<int>("keptSeconds"); // 0: the helper's own time
    QTest::newRow("no start follows: it lapses") << AfterKeptStop::NothingFollows << 2;
    QTest::newRow("a start follows in time: it stays") << AfterKeptStop::StartFollows << 2;
    QTest::newRow("root's unblock lifts it at once") << AfterKeptStop::RootUnblocks << 0;
}

// A stop that keeps the block (a lost tunnel, a server switch) never keeps
// the machine off the network for ever: the block lapses when no start of
// the user follows in time, and root may lift it.
void HelperBlockTest::aKeptBlockEnds()
{
    QFETCH(AfterKeptStop, after);
    QFETCH(int, keptSeconds);
    if (keptSeconds > 0)
        QVERIFY(startHelper({QStringLiteral("--kept-block-seconds"), QString::number(keptSeconds)}));
    behave(comesUp + staysUp);
    HelperClient client;
    QVERIFY(startRun(client, TestCallers::member) > 0);
    client.send({{QStringLiteral("type"), HelperProtocol::Type::stop}, {HelperProtocol::keepBlocking, true}});
    QVERIFY(client.waitFor(HelperProtocol::Type::ended));
    QVERIFY(Nftables::hasHelperTable());

    switch (after) {
    case AfterKeptStop::NothingFollows:
        QTRY_VERIFY_WITH_TIMEOUT(!Nftables::hasHelperTable(), 15000);
        QTRY_VERIFY2(m_helper->log().contains(QStringLiteral("expired")), qPrintable(m_helper->log()));
        break;
    case AfterKeptStop::StartFollows: {
        HelperClient again;
        QVERIFY(startRun(again, TestCallers::member) > 0);
        // Well past the time a kept block has.
        QTest::qWait(3 * keptSeconds * 1000);
        QVERIFY(Nftables::hasHelperTable());
        QVERIFY(m_helper->isRunning(TestCallers::member));
        break;
    }
    case AfterKeptStop::RootUnblocks: {
        HelperClient root;
        QVERIFY(root.connectAs(m_helper->socketPath(), TestCallers::root));
        root.send(request(HelperProtocol::Type::unblock));
        const std::optional<QJsonObject> answer = root.waitFor(HelperProtocol::Type::unblocked);
        QVERIFY(answer);
        QCOMPARE(answer->value(HelperProtocol::blocked), QJsonValue(false));
        QTRY_VERIFY(!Nftables::hasHelperTable());
        break;
    }
    }
}

// One user's block waits for an nft that takes 10 seconds; another user's
// request is answered meanwhile, and the first start goes on afterwards.
void HelperBlockTest::aSlowNftHoldsUpNoOtherUser()
{
    behave(comesUp + staysUp);
    m_nft->hangNextCall();
    HelperClient slow;
    QVERIFY(slow.connectAs(m_helper->socketPath(), TestCallers::member));
    slow.send(startRequest());
    QTRY_VERIFY(m_nft->hangBegan());

    HelperClient other;
    QVERIFY(other.connectAs(m_helper->socketPath(), TestCallers::otherMember));
    other.send(request(HelperProtocol::Type::status));
    const std::optional<QJsonObject> state = other.waitFor(HelperProtocol::Type::state, 15000);
    QVERIFY(state);
    QVERIFY2(!m_nft->hangEnded(), "the answer waited for the other user's nft");
    QCOMPARE(state->value(QStringLiteral("running")), QJsonValue(false));

    const std::optional<QJsonObject> started = slow.waitFor(HelperProtocol::Type::started, 20000);
    QVERIFY(started);
    QVERIFY(m_nft->hangEnded());
    QVERIFY(slow.waitForOutput(started->value(QStringLiteral("run")).toInt(), QString::fromLatin1(blockSeen)));
}

// While one user's table is being made, that user stops (no table wanted)
// and another user starts (the same table wanted again): the call that
// makes the table answers the second start, and no further call is needed.
void HelperBlockTest::aStartAskingForTheTableBeingMadeIsAnswered()
{
    behave(comesUp + staysUp);
    m_nft->hangNextCall();
    HelperClient first;
    QVERIFY(first.connectAs(m_helper->socketPath(), TestCallers::member));
    first.send(startRequest());
    QTRY_VERIFY(m_nft->hangBegan());
    first.send(request(HelperProtocol::Type::stop));
    QVERIFY(first.waitFor(HelperProtocol::Type::startRefused, 15000));

    HelperClient second;
    QVERIFY(second.connectAs(m_helper->socketPath(), TestCallers::otherMember));
    second.send(startRequest());
    const std::optional<QJsonObject> started = second.waitFor(HelperProtocol::Type::started, 20000);
    QVERIFY2(started, "the start waits for a call that never comes");
    QVERIFY(m_nft->hangEnded());
    QVERIFY(second.waitForOutput(started->value(QStringLiteral("run")).toInt(), QString::fromLatin1(blockSeen)));
}

void HelperBlockTest::aRequestWhileTheBlockIsPutInPlace_data()
{
    QTest::addColumn<bool>("newerStart");
    QTest::newRow("a stop drops the start") << false;
    QTest::newRow("a newer start replaces it") << true;
}

// A start waits for its block, which waits for a slow nft: the user's stop
// or newer start is answered meanwhile, as for any held start, and what
// follows the wait is as they left it.
void HelperBlockTest::aRequestWhileTheBlockIsPutInPlace()
{
    QFETCH(bool, newerStart);
    behave(comesUp + staysUp);
    m_nft->hangNextCall();
    HelperClient client;
    QVERIFY(client.connectAs(m_helper->socketPath(), TestCallers::member));
    client.send(startRequest());
    QTRY_VERIFY(m_nft->hangBegan());

    client.send(newerStart ? startRequest() : request(HelperProtocol::Type::stop));
    const std::optional<QJsonObject> refused = client.waitFor(HelperProtocol::Type::startRefused, 15000);
    QVERIFY(refused);
    QVERIFY2(!m_nft->hangEnded(), "the request waited for nft");
    QCOMPARE(refused->value(QStringLiteral("reason")).toString(),
             newerStart ? QStringLiteral("A newer start of this user replaced this one.")
                        : QStringLiteral("A stop of this user came before this start could begin."));
    if (newerStart) {
        const std::optional<QJsonObject> started = client.waitFor(HelperProtocol::Type::started, 20000);
        QVERIFY(started);
        QVERIFY(client.waitForOutput(started->value(QStringLiteral("run")).toInt(), QString::fromLatin1(blockSeen)));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_nft->hangEnded(), 15000);
        QTRY_VERIFY(!Nftables::hasHelperTable());
        QVERIFY(!m_helper->isRunning(TestCallers::member));
        QVERIFY(std::none_of(client.received().cbegin(), client.received().cend(), [](const QJsonObject &message) {
            return message.value(QStringLiteral("type")).toString() == HelperProtocol::Type::started;
        }));
    }
}

QTEST_MAIN(HelperBlockTest)
#include "tst_helperblock.moc"
