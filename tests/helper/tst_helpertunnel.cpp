// Real tunnels through the helper: the built helper runs the real openvpn
// against an OpenVPN server of the provider simulation, for callers of
// several uids. Runs as the real root in namespaces of its own.
#include "helperclient.h"
#include "helperprocess.h"
#include "loopbackprovider.h"
#include "testcallers.h"
#include "providerrequests.h"
#include "tunnel/helperprotocol.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <net/if.h>
#include <sys/stat.h>

namespace {

QJsonObject request(QLatin1StringView type)
{
    return {{QStringLiteral("type"), type}};
}

// Asked of the kernel in the test's own network (/sys shows the machine's).
bool deviceExists(const QString &device)
{
    return !device.isEmpty() && ::if_nametoindex(device.toLocal8Bit().constData()) != 0;
}

} // namespace

class HelperTunnelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tunnelComesUpAndStops();
    void runOutlivesItsClient();
    void secondStartReplacesTheFirst();
    void helperEndEndsRuns();

private:
    // Starts a run as `caller` on `client` and waits until the tunnel is up;
    // the run's number, or 0.
    int startTunnel(HelperClient &client, const Caller &caller);
    std::optional<bool> isRunning(const Caller &caller);

    LoopbackProvider m_provider;
    QJsonObject m_start;
    QString m_password;
    std::unique_ptr<HelperProcess> m_helper;
};

void HelperTunnelTest::initTestCase()
{
    QString error;
    QVERIFY2(m_provider.start(&error), qPrintable(error));
    // "VPN Premium" and its first server's profile, as the provider serves them.
    const QJsonObject service = serviceDetail(m_provider.simulation.apiAddress(), QStringLiteral("two@demo.test"),
                                              QStringLiteral("demo-two"), 61);
    const QString profile = service.value(QStringLiteral("server")).toArray().first().toObject().value(
        QStringLiteral("ovpn")).toString();
    QVERIFY(profile.contains(QStringLiteral("dev tun")));
    m_password = service.value(QStringLiteral("password")).toString();
    m_start = {{QStringLiteral("type"), HelperProtocol::Type::start},
               {QStringLiteral("profile"), profile},
               {QStringLiteral("username"), service.value(QStringLiteral("username")).toString()},
               {QStringLiteral("password"), m_password}};
}

void HelperTunnelTest::init()
{
    m_helper = std::make_unique<HelperProcess>();
    QString error;
    // No systemd-resolved here: the hook says so and the tunnel goes on.
    QVERIFY2(m_helper->start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error),
             qPrintable(error));
}

void HelperTunnelTest::cleanup()
{
    QCOMPARE(m_helper->terminate(), 0);
    // No secret in the helper's journal.
    QVERIFY(!m_helper->log().contains(m_password));
    m_helper.reset();
}

int HelperTunnelTest::startTunnel(HelperClient &client, const Caller &caller)
{
    return client.connectAs(m_helper->socketPath(), caller) ? client.startTunnel(m_start) : 0;
}

std::optional<bool> HelperTunnelTest::isRunning(const Caller &caller)
{
    HelperClient client;
    if (!client.connectAs(m_helper->socketPath(), caller))
        return std::nullopt;
    client.send(request(HelperProtocol::Type::status));
    const std::optional<QJsonObject> state = client.waitFor(HelperProtocol::Type::state);
    if (!state)
        return std::nullopt;
    return state->value(QStringLiteral("running")).toBool();
}

void HelperTunnelTest::tunnelComesUpAndStops()
{
    HelperClient client;
    const int run = startTunnel(client, TestCallers::member);
    QVERIFY(run > 0);
    const QStringList output = client.outputLines(run);
    const QString device = client.tunDevice(run);
    QVERIFY2(deviceExists(device), qPrintable(output.join(u'\n')));
    // The helper's hook ran as route-up.
    QVERIFY2(!output.filter(QRegularExpression(QStringLiteral("^tavrinvpn-helper: "))).isEmpty(),
             qPrintable(output.join(u'\n')));
    QVERIFY(!output.join(u'\n').contains(m_password));

    // The files of the run: in a root-only folder, the credentials root-only from the start.
    const QStringList folders = m_helper->runFolders();
    QCOMPARE(folders.size(), 1);
    const QString folder = QDir(m_helper->stateFolder()).filePath(folders.first());
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(m_helper->stateFolder()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
    QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/credentials")).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));
    QCOMPARE(status.st_uid, uid_t(0));

    client.send(request(HelperProtocol::Type::stop));
    QCOMPARE(client.waitFor(HelperProtocol::Type::stopped)->value(QStringLiteral("runs")), QJsonValue(1));
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run, 10000));
    QVERIFY(!deviceExists(device));
    QCOMPARE(m_helper->runFolders(), QStringList());
    QCOMPARE(isRunning(TestCallers::member), std::optional<bool>(false));
}

void HelperTunnelTest::runOutlivesItsClient()
{
    QString device;
    {
        HelperClient first;
        const int run = startTunnel(first, TestCallers::member);
        QVERIFY(run > 0);
        device = first.tunDevice(run);
        first.close();
        QVERIFY(first.waitForClosed());
    }
    // Another user, in the group too, sees nothing and ends nothing.
    QCOMPARE(isRunning(TestCallers::otherMember), std::optional<bool>(false));
    HelperClient other;
    QVERIFY(other.connectAs(m_helper->socketPath(), TestCallers::otherMember));
    other.send(request(HelperProtocol::Type::stop));
    QCOMPARE(other.waitFor(HelperProtocol::Type::stopped)->value(QStringLiteral("runs")), QJsonValue(0));
    QVERIFY(deviceExists(device));

    // A later window of the same user finds the run and ends it.
    HelperClient second;
    QVERIFY(second.connectAs(m_helper->socketPath(), TestCallers::member));
    second.send(request(HelperProtocol::Type::status));
    QCOMPARE(second.waitFor(HelperProtocol::Type::state)->value(QStringLiteral("running")), QJsonValue(true));
    second.send(request(HelperProtocol::Type::stop));
    QCOMPARE(second.waitFor(HelperProtocol::Type::stopped)->value(QStringLiteral("runs")), QJsonValue(1));
    QTRY_COMPARE_WITH_TIMEOUT(isRunning(TestCallers::member), std::optional<bool>(false), 10000);
    QVERIFY(!deviceExists(device));
    QCOMPARE(m_helper->runFolders(), QStringList());
}

void HelperTunnelTest::secondStartReplacesTheFirst()
{
    HelperClient client;
    const int first = startTunnel(client, TestCallers::member);
    QVERIFY(first > 0);
    const QString firstDevice = client.tunDevice(first);

    client.send(m_start);
    const std::optional<QJsonObject> started = client.waitFor(HelperProtocol::Type::started);
    QVERIFY(started);
    const int second = started->value(QStringLiteral("run")).toInt();
    QVERIFY(second != first);
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), first, 10000));
    QVERIFY(client.waitForOutput(second, QStringLiteral("Initialization Sequence Completed"), 30000));
    QCOMPARE(m_helper->runFolders().size(), 1);
    QVERIFY(!deviceExists(firstDevice) || firstDevice == client.tunDevice(second));
}

void HelperTunnelTest::helperEndEndsRuns()
{
    HelperClient client;
    const int run = startTunnel(client, TestCallers::member);
    QVERIFY(run > 0);
    const QString device = client.tunDevice(run);

    // As systemd stops the service: OpenVPN ends, and with it the tunnel and its files.
    QCOMPARE(m_helper->terminate(), 0);
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run));
    QVERIFY(!deviceExists(device));
    QCOMPARE(m_helper->runFolders(), QStringList());
    QVERIFY(!QFileInfo::exists(m_helper->socketPath()));
}

QTEST_GUILESS_MAIN(HelperTunnelTest)
#include "tst_helpertunnel.moc"
