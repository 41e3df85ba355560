// The helper under a caller's pressure: connections held open by members and
// outsiders, with the descriptors the unit gives and with too few, unended
// lines that would make it hold memory, names made to forge journal lines,
// and floods of refused connections that would fill the journal. Runs as the
// real root in namespaces of its own, so that it can act as many users.
#include "helperclient.h"
#include "helperprocess.h"
#include "testcallers.h"
#include "tunnel/helperprotocol.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QJsonObject message(QLatin1StringView type)
{
    return {{QStringLiteral("type"), type}};
}

QJsonObject startRequest(const QString &profile)
{
    return {{QStringLiteral("type"), HelperProtocol::Type::start},
            {QStringLiteral("profile"), profile},
            {QStringLiteral("username"), QStringLiteral("user")},
            {QStringLiteral("password"), QStringLiteral("secret")}};
}

const QString runnableProfile = QStringLiteral("client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n");
// An OpenVPN that runs until it is stopped.
const QString idleOpenVpn = QStringLiteral("#!/bin/sh\nwhile :; do sleep 1 & wait $!; done\n");

// A member of the trusted group of its own, the `index`th of a crowd.
Caller crowdMember(int index)
{
    const uid_t uid = uid_t(65000 + index);
    return {uid, uid, {uid, TestCallers::trustedGroup}};
}

// The descriptor limit the unit gives the helper (LimitNOFILE).
rlim_t unitDescriptorLimit()
{
    QFile unit(QStringLiteral(UNIT_TEMPLATE));
    if (!unit.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression setting(QStringLiteral("^LimitNOFILE=(\\d+)$"),
                                            QRegularExpression::MultilineOption);
    return rlim_t(setting.match(QString::fromUtf8(unit.readAll())).captured(1).toULongLong());
}

// The helper's process gets at most `limit` descriptors.
void limitDescriptors(HelperProcess &helper, rlim_t limit)
{
    helper.process.setChildProcessModifier([limit] {
        const rlimit descriptors{limit, limit};
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
    });
}

// The helper's resident memory in KiB, from the kernel's status of its process.
qint64 residentKiB(const HelperProcess &helper)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(helper.process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression resident(QStringLiteral("^VmRSS:\\s+(\\d+) kB$"),
                                             QRegularExpression::MultilineOption);
    return resident.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

QString reasonOf(const HelperClient &client)
{
    return client.received().value(0).value(QStringLiteral("reason")).toString();
}

bool isGreeted(const HelperClient &client)
{
    return client.received().value(0).value(QStringLiteral("type")).toString() == HelperProtocol::Type::hello;
}

// Opens `count` connections as `caller`, each waiting for its first message.
void connectMany(std::vector<std::unique_ptr<HelperClient>> &clients, const HelperProcess &helper,
                 const Caller &caller, int count)
{
    for (int made = 0; made < count; ++made) {
        clients.push_back(std::make_unique<HelperClient>());
        QVERIFY(clients.back()->connectAs(helper.socketPath(), caller));
    }
}

// Whether a member gets in and is served: greeted, its status answered.
bool isServed(const HelperProcess &helper, const Caller &caller)
{
    HelperClient client;
    if (!client.connectAs(helper.socketPath(), caller) || !isGreeted(client))
        return false;
    client.send(message(HelperProtocol::Type::status));
    return bool(client.waitFor(HelperProtocol::Type::state));
}

// A connection made with the system's calls alone: a send blocks until the
// helper has read it or closed the connection, and what the helper sent
// before its close can still be read after it (Qt's socket drops it when a
// write fails).
class RawConnection
{
public:
    RawConnection(const QString &path, const Caller &caller)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(std::min<qsizetype>(name.size(), 107)));
        const AssumedCaller assumed(caller);
        m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_connected = assumed.isValid() && m_descriptor >= 0
                      && ::connect(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        const timeval wait{5, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawConnection() { ::close(m_descriptor); }
    bool isConnected() const { return m_connected; }
    bool wasGreeted() const { return m_greeted; }

    // Reads the helper's first line; whether it is the greeting.
    bool readGreeting()
    {
        QByteArray line;
        char byte = 0;
        while (!line.endsWith('\n') && ::recv(m_descriptor, &byte, 1, 0) == 1)
            line += byte;
        m_greeted = line.contains(HelperProtocol::Type::hello.data());
        return m_greeted;
    }
    // Sends all of `bytes`, or what the helper reads of them before it closes.
    void sendAll(const QByteArray &bytes)
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t written = ::send(m_descriptor, bytes.constData() + sent, size_t(bytes.size() - sent),
                                           MSG_NOSIGNAL);
            if (written <= 0)
                return;
            sent += written;
        }
    }
    // What the helper sends until it closes the connection; what came by the
    // deadline when it does not close it.
    QByteArray restUntilClosed(QDeadlineTimer deadline)
    {
        QByteArray rest;
        pollfd waiting{m_descriptor, POLLIN, 0};
        while (::poll(&waiting, 1, int(deadline.remainingTime())) > 0) {
            char chunk[4096];
            const ssize_t received = ::recv(m_descriptor, chunk, sizeof chunk, 0);
            if (received <= 0)
                return rest;
            rest.append(chunk, received);
        }
        return rest;
    }

private:
    int m_descriptor = -1;
    bool m_connected = false;
    bool m_greeted = false;
};

} // namespace

class HelperPressureTest : public QObject
{
    Q_OBJECT

private slots:
    void heldConnectionsLeaveRoomForOthers();
    void runningOutOfDescriptorsKeepsTheSocket();
    void unendedLinesAreNotHeld();
    void namesFromProfilesAreEscapedInTheJournal_data();
    void namesFromProfilesAreEscapedInTheJournal();
    void refusalsAreJournaledAFewAMinute();

private:
    QTemporaryDir m_folder; // the stand-in OpenVPN programs
};

void HelperPressureTest::heldConnectionsLeaveRoomForOthers()
{
    const rlim_t limit = unitDescriptorLimit();
    QVERIFY(limit > 0);
    HelperProcess helper;
    limitDescriptors(helper, limit);
    QVERIFY(helper.startWithOpenVpn(TestCallers::trustedGroup, idleOpenVpn, m_folder.path()));

    // One member holds every connection a user may have; the next is refused.
    std::vector<std::unique_ptr<HelperClient>> held;
    connectMany(held, helper, TestCallers::member, 8);
    QVERIFY(std::all_of(held.cbegin(), held.cend(), [](const auto &client) { return isGreeted(*client); }));
    HelperClient overUserLimit;
    QVERIFY(overUserLimit.connectAs(helper.socketPath(), TestCallers::member));
    QCOMPARE(overUserLimit.received().first().value(QStringLiteral("type")).toString(),
             HelperProtocol::Type::refused);
    QCOMPARE(reasonOf(overUserLimit),
             QStringLiteral("You have 8 connections to the VPN helper open, the most one user may have: "
                            "close a TavrinVPN window and try again."));
    QVERIFY(overUserLimit.waitForClosed());

    // Another member is served meanwhile: a run starts, is seen and stops.
    {
        HelperClient other;
        QVERIFY(other.connectAs(helper.socketPath(), TestCallers::otherMember));
        QVERIFY(isGreeted(other));
        QVERIFY(other.startRun(startRequest(runnableProfile)) > 0);
        QVERIFY(helper.isRunning(TestCallers::otherMember));
        QVERIFY(helper.stopRuns(TestCallers::otherMember));
    }

    // Many users fill what the helper takes in all; one more is refused.
    for (int user = 0; user < 7; ++user)
        connectMany(held, helper, crowdMember(user), 8);
    QVERIFY(std::all_of(held.cbegin(), held.cend(), [](const auto &client) { return isGreeted(*client); }));
    HelperClient overTotal;
    QVERIFY(overTotal.connectAs(helper.socketPath(), crowdMember(7)));
    QCOMPARE(reasonOf(overTotal),
             QStringLiteral("The VPN helper has 64 connections open, the most it takes at once: "
                            "try again when other windows have closed theirs."));

    // Once they are closed, everybody is served again.
    held.clear();
    QTRY_VERIFY(isServed(helper, crowdMember(7)));
    QVERIFY(isServed(helper, TestCallers::member));
    QCOMPARE(helper.terminate(), 0);
}

void HelperPressureTest::runningOutOfDescriptorsKeepsTheSocket()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors (a pipe tells them whether
    // memory can be read): out of them, they report the helper's sound calls
    // as faults and end it.
    QSKIP("a helper out of descriptors is the normal build's to test");
#endif
    // Fewer descriptors than the connections the helper takes in all: accept
    // runs out of them before any limit of the helper's refuses a caller.
    HelperProcess helper;
    QString error;
    QVERIFY2(helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error),
             qPrintable(error));
    // 16 descriptors beyond those the listening helper holds (a sanitizer's
    // build holds more of its own); 40 connections, the rest of them in the
    // kernel's backlog.
    const pid_t pid = pid_t(helper.process.processId());
    const rlim_t open = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size();
    const rlimit descriptors{open + 16, open + 16};
    QCOMPARE(::prlimit(pid, RLIMIT_NOFILE, &descriptors, nullptr), 0);
    std::vector<std::unique_ptr<HelperClient>> held;
    for (int index = 0; index < 40; ++index) {
        held.push_back(std::make_unique<HelperClient>());
        QVERIFY2(held.back()->openAs(helper.socketPath(), crowdMember(index / 8)),
                 qPrintable(QStringLiteral("connection %1: %2").arg(index).arg(helper.log())));
    }
    QTRY_VERIFY2(helper.log().contains(QStringLiteral("cannot accept connections for the moment")),
                 qPrintable(helper.log()));
    held.clear();

    QVERIFY(QFileInfo(helper.socketPath()).exists());
    QTRY_VERIFY2(isServed(helper, TestCallers::member), qPrintable(helper.log()));
    QTRY_VERIFY(helper.log().contains(QStringLiteral("accepting connections again")));
    // The pause is said once, not for each try.
    QCOMPARE(helper.log().count(QStringLiteral("cannot accept connections for the moment")), 1);
    QCOMPARE(helper.terminate(), 0);
}

void HelperPressureTest::unendedLinesAreNotHeld()
{
    HelperProcess helper;
    QString error;
    QVERIFY2(helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error),
             qPrintable(error));
    QVERIFY(isServed(helper, TestCallers::member));
    const qint64 before = residentKiB(helper);

    // 400 connections of 50 users, each sending 510 KiB without a line feed.
    const QByteArray unended(510 * 1024, 'x');
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int index = 0; index < 400; ++index) {
        flood.push_back(std::make_unique<RawConnection>(helper.socketPath(), crowdMember(index / 8)));
        QVERIFY(flood.back()->isConnected());
        if (flood.back()->readGreeting())
            flood.back()->sendAll(unended);
    }
    const QByteArray expectedError = HelperProtocol::encode(
        {{QStringLiteral("type"), HelperProtocol::Type::error}, {QStringLiteral("reason"), HelperProtocol::tooLongReason()}});
    int greeted = 0;
    int closedWithTheLimit = 0;
    const QDeadlineTimer closesDue(10000); // for all of them together
    for (const auto &connection : flood) {
        if (!connection->wasGreeted())
            continue;
        ++greeted;
        if (connection->restUntilClosed(closesDue) == expectedError)
            ++closedWithTheLimit;
    }
    flood.clear();
    QVERIFY(isServed(helper, TestCallers::member)); // the closes have been read by now
    const qint64 after = residentKiB(helper);
    qInfo().noquote() << "the helper's resident memory:" << before << "KiB before," << after << "KiB after"
                      << greeted << "connections sent" << unended.size() / 1024 << "KiB each";

#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back (its quarantine), so the
    // bound is the normal build's to check.
    Q_UNUSED(before);
#else
    QVERIFY2(before > 0 && after - before < 30 * 1024,
             qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(before).arg(after)));
#endif
    QVERIFY(greeted > 0);
    QCOMPARE(closedWithTheLimit, greeted);
    QCOMPARE(helper.terminate(), 0);
}

void HelperPressureTest::namesFromProfilesAreEscapedInTheJournal_data()
{
    QTest::addColumn<QString>("name");
    const QString forged = QStringLiteral("run 1 for uid 0 starts");
    QTest::newRow("carriage return") << QStringLiteral("vpn.example\r") + forged;
    QTest::newRow("terminal escape") << QStringLiteral("vpn.example\x1b[2K\x1b[1G") + forged;
    QTest::newRow("line separator") << QStringLiteral("vpn.example") + QChar(0x2028) + forged;
}

void HelperPressureTest::namesFromProfilesAreEscapedInTheJournal()
{
    QFETCH(QString, name);
    HelperProcess helper;
    QVERIFY(helper.startWithOpenVpn(TestCallers::trustedGroup, idleOpenVpn, m_folder.path()));
    HelperClient client;
    QVERIFY(client.connectAs(helper.socketPath(), TestCallers::member));
    const QString profile =
        QStringLiteral("client\ndev tun\nremote \"%1\" 1194\nauth-user-pass\n").arg(name);
    client.send(startRequest(profile));
    QVERIFY(client.waitFor(HelperProtocol::Type::startRefused, 15000)); // the name is looked up in vain
    QCOMPARE(helper.terminate(), 0);

    const QString log = helper.log();
    QVERIFY2(log.contains(QStringLiteral("vpn.example")), qPrintable(log));
    for (const QChar raw : {QChar(u'\r'), QChar(0x1b), QChar(0x2028)})
        QVERIFY2(!log.contains(raw), qPrintable(log.toUtf8().toPercentEncoding(" :")));
    static const QRegularExpression lineEnds(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x0b\\x0c\\x85]"));
    for (const QString &line : log.split(lineEnds))
        QVERIFY2(!line.startsWith(QStringLiteral("run 1 for uid 0")), qPrintable(line));
}

void HelperPressureTest::refusalsAreJournaledAFewAMinute()
{
    HelperProcess helper;
    QString error;
    QVERIFY2(helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error),
             qPrintable(error));
    for (int made = 0; made < 200; ++made) {
        HelperClient client;
        QVERIFY(client.connectAs(helper.socketPath(), TestCallers::outsider));
        QCOMPARE(client.received().first().value(QStringLiteral("type")).toString(),
                 HelperProtocol::Type::refused);
    }
    QVERIFY(isServed(helper, TestCallers::member)); // the refusals are all journaled by now
    const qsizetype lines = helper.log().count(QStringLiteral("refused uid 64004"));
    QVERIFY2(lines >= 1 && lines <= 3, qPrintable(helper.log()));
    QCOMPARE(helper.terminate(), 0);
}

QTEST_GUILESS_MAIN(HelperPressureTest)
#include "tst_helperpressure.moc"
