// How the helper lines up the runs of one user: one OpenVPN at a time, a
// start held until the earlier run has ended, at most one start held, and
// a caller that never reads cannot make the helper hold all of a run's
// output. A stand-in for OpenVPN (a shell script) takes the part of OpenVPN,
// so that the test decides when a run ends. Runs as the real root in
// namespaces of its own, so that it can act as a member of the group.
#include "helperclient.h"
#include "helperprocess.h"
#include "testcallers.h"
#include "tunnel/helperprotocol.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

enum class HeldStartEnd { NewerStart, Stop, Shutdown };

const QString runnableProfile = QStringLiteral("client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n");
// What the stand-in prints once it is "up", as OpenVPN at verbosity 4 does.
const QString upMarker = QStringLiteral("Initialization Sequence Completed");

QJsonObject startRequest()
{
    return {{QStringLiteral("type"), HelperProtocol::Type::start},
            {QStringLiteral("profile"), runnableProfile},
            {QStringLiteral("username"), QStringLiteral("user")},
            {QStringLiteral("password"), QStringLiteral("secret")}};
}

QJsonObject request(QLatin1StringView type)
{
    return {{QStringLiteral("type"), type}};
}

// Where `wanted` is in the messages received so far, or -1.
qsizetype indexOf(const HelperClient &client, const QJsonObject &wanted)
{
    return client.received().indexOf(wanted);
}

QJsonObject runEvent(QLatin1StringView type, int run)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("run"), run}};
}

} // namespace

class HelperRunsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void heldStartWaitsForTheEarlierRun();
    void heldStartEnds_data();
    void heldStartEnds();
    void startsAreRefusedOnceShuttingDown();
    void unreadOutputIsBounded();

private:
    // A helper whose OpenVPN is the stand-in `script`.
    bool startHelper(const QString &script);
    // The stand-in that says it is up and, asked to end, ends only once the
    // test releases it (or the helper kills it).
    QString lingeringOpenVpn() const;
    QString releasePath() const { return m_folder.filePath(QStringLiteral("release")); }
    // Connects as a member and starts a run of the lingering stand-in; its number, or 0.
    int startLingeringRun(HelperClient &client);
    bool isRunning();

    QTemporaryDir m_folder;
    std::unique_ptr<HelperProcess> m_helper;
};

void HelperRunsTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void HelperRunsTest::cleanup()
{
    QFile(releasePath()).open(QIODevice::WriteOnly);
    if (m_helper)
        QCOMPARE(m_helper->terminate(), 0);
    m_helper.reset();
    QFile::remove(releasePath());
}

bool HelperRunsTest::startHelper(const QString &script)
{
    m_helper = std::make_unique<HelperProcess>();
    return m_helper->startWithOpenVpn(TestCallers::trustedGroup, script, m_folder.path());
}

QString HelperRunsTest::lingeringOpenVpn() const
{
    return QStringLiteral("#!/bin/sh\n"
                          "trap 'while [ ! -e \"%1\" ]; do sleep 0.05; done; exit 0' TERM\n"
                          "echo \"2026-01-31 12:00:00 us=123456 %2\"\n"
                          "while :; do sleep 1 & wait $!; done\n")
        .arg(releasePath(), upMarker);
}

int HelperRunsTest::startLingeringRun(HelperClient &client)
{
    if (!client.connectAs(m_helper->socketPath(), TestCallers::member))
        return 0;
    const int run = client.startRun(startRequest());
    return run > 0 && client.waitForOutput(run, upMarker) ? run : 0;
}

bool HelperRunsTest::isRunning()
{
    return m_helper->isRunning(TestCallers::member);
}

void HelperRunsTest::heldStartWaitsForTheEarlierRun()
{
    QVERIFY(startHelper(lingeringOpenVpn()));
    HelperClient client;
    const int first = startLingeringRun(client);
    QVERIFY(first > 0);

    // A flood of starts while the first run cannot end: each one replaces the one held before it.
    client.sendRaw(HelperProtocol::encode(startRequest()).repeated(3));
    for (int replaced = 0; replaced < 2; ++replaced) {
        const std::optional<QJsonObject> refusal = client.waitFor(HelperProtocol::Type::startRefused);
        QVERIFY(refusal);
        QCOMPARE(refusal->value(QStringLiteral("reason")).toString(),
                 QStringLiteral("A newer start of this user replaced this one."));
    }
    QVERIFY(isRunning());

    QVERIFY(QFile(releasePath()).open(QIODevice::WriteOnly));
    const std::optional<QJsonObject> started = client.waitFor(HelperProtocol::Type::started);
    QVERIFY(started);
    const int last = started->value(QStringLiteral("run")).toInt();
    QVERIFY(last > first);
    // The last start's OpenVPN came only after the first one had ended, and it is the only one left.
    QVERIFY(indexOf(client, runEvent(HelperProtocol::Type::ended, first)) >= 0);
    QVERIFY(indexOf(client, runEvent(HelperProtocol::Type::ended, first)) < indexOf(client, *started));
    QVERIFY(client.waitForOutput(last, upMarker));
    QCOMPARE(m_helper->runFolders().size(), 1);
}

void HelperRunsTest::heldStartEnds_data()
{
    QTest::addColumn<HeldStartEnd>("end");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a newer start") << HeldStartEnd::NewerStart
                                   << QStringLiteral("A newer start of this user replaced this one.");
    QTest::newRow("a stop") << HeldStartEnd::Stop
                            << QStringLiteral("A stop of this user came before this start could begin.");
    QTest::newRow("the helper's end") << HeldStartEnd::Shutdown << QStringLiteral("The VPN helper is shutting down.");
}

void HelperRunsTest::heldStartEnds()
{
    QFETCH(HeldStartEnd, end);
    QFETCH(QString, reason);
    QVERIFY(startHelper(lingeringOpenVpn()));
    HelperClient client;
    const int first = startLingeringRun(client);
    QVERIFY(first > 0);
    client.send(startRequest()); // held: the first run cannot end yet

    switch (end) {
    case HeldStartEnd::NewerStart:
        client.send(startRequest());
        break;
    case HeldStartEnd::Stop:
        client.send(request(HelperProtocol::Type::stop));
        break;
    case HeldStartEnd::Shutdown:
        m_helper->process.terminate();
        break;
    }
    const std::optional<QJsonObject> refusal = client.waitFor(HelperProtocol::Type::startRefused);
    QVERIFY(refusal);
    QCOMPARE(refusal->value(QStringLiteral("reason")).toString(), reason);
    // The held start never ran: the first run is the only one that started.
    QVERIFY(!client.waitFor(HelperProtocol::Type::started, 0));
    QVERIFY(QFile(releasePath()).open(QIODevice::WriteOnly));
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), first));
}

void HelperRunsTest::startsAreRefusedOnceShuttingDown()
{
    QVERIFY(startHelper(lingeringOpenVpn()));
    HelperClient client;
    const int run = startLingeringRun(client);
    QVERIFY(run > 0);
    // The helper goes on until its run has ended; its socket goes at once.
    m_helper->process.terminate();
    QTRY_VERIFY(!QFileInfo::exists(m_helper->socketPath()));
    client.send(startRequest());
    const std::optional<QJsonObject> refusal = client.waitFor(HelperProtocol::Type::startRefused);
    QVERIFY(refusal);
    QCOMPARE(refusal->value(QStringLiteral("reason")).toString(), QStringLiteral("The VPN helper is shutting down."));
    QVERIFY(QFile(releasePath()).open(QIODevice::WriteOnly));
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run));
}

void HelperRunsTest::unreadOutputIsBounded()
{
    // Some 8 MiB of output lines, far more than the helper keeps for a caller.
    constexpr int lines = 60000;
    const QString done = m_folder.filePath(QStringLiteral("done"));
    QFile::remove(done);
    QVERIFY(startHelper(QStringLiteral("#!/bin/sh\n"
                                       "i=0\n"
                                       "while [ $i -lt %1 ]; do echo \"line $i %2\"; i=$((i + 1)); done\n"
                                       ": > \"%3\"\n")
                            .arg(lines)
                            .arg(QString(100, u'x'), done)));
    // A connection that the test reads only once the run has ended: a socket
    // of its own, outside the event loop.
    const int caller = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(caller >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(m_helper->socketPath()).constData(), sizeof address.sun_path);
    {
        const AssumedCaller assumed(TestCallers::member);
        QVERIFY(assumed.isValid());
        QCOMPARE(::connect(caller, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    }
    const QByteArray start = HelperProtocol::encode(startRequest());
    QCOMPARE(::write(caller, start.constData(), size_t(start.size())), ssize_t(start.size()));
    // The run ends all the same.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(), 30000);

    QList<QJsonObject> received;
    QByteArray pending;
    while (received.isEmpty() || received.last().value(QStringLiteral("type")).toString() != HelperProtocol::Type::ended) {
        char chunk[65536];
        const ssize_t got = ::read(caller, chunk, sizeof chunk);
        QVERIFY(got > 0);
        pending.append(chunk, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const std::optional<QJsonObject> message = HelperProtocol::decode(pending.left(end));
            QVERIFY(message);
            received.append(*message);
            pending.remove(0, end + 1);
        }
    }
    ::close(caller);
    const auto isOutput = [](const QJsonObject &message) {
        return message.value(QStringLiteral("type")).toString() == HelperProtocol::Type::output;
    };
    const qsizetype outputs = std::count_if(received.cbegin(), received.cend(), isOutput);
    QCOMPARE(received.at(1).value(QStringLiteral("type")).toString(), HelperProtocol::Type::started);
    QVERIFY(outputs > 0);
    QVERIFY2(outputs < lines, qPrintable(QString::number(outputs)));
}

QTEST_GUILESS_MAIN(HelperRunsTest)
#include "tst_helperruns.moc"
