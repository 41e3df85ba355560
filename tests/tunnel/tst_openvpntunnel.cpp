// The tunnel controller with the real openvpn program against an OpenVPN
// server of the provider simulation, in namespaces of the test's own.
#include "api/backendapi.h"
#include "loopbackprovider.h"
#include "tunnelharness.h"
#include "vpnservers.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

namespace {

// Turns an asynchronous BackendApi call into a blocking one: the callback stores the answer in
// locals while qWaitFor keeps the event loop running, which lets the reply arrive. After 20
// seconds without a callback the caller gets nullopt. The callback writes to these locals by
// reference, so it must not run once this function has returned; the receiver handed to the
// request dies together with them.
std::optional<QJsonObject> answerOf(const std::function<void(const QObject *, BackendApi::Done)> &request)
{
    QObject receiver;
    std::optional<QJsonObject> answer;
    bool done = false;
    request(&receiver, [&](const ApiResult &result) {
        answer = result.answer;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        return std::nullopt;
    return answer;
}

} // namespace

// One provider simulation serves the whole run, while the client harness is rebuilt around each
// test. initTestCase signs in and keeps the service's credentials and profile, init writes that
// profile as the configuration of service 57, the test drives the controller and watches its
// signals and messages, and cleanup leaves no OpenVPN process behind for the next test.
class OpenVpnTunnelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tunnelComesUpAndStops();
    void refusedPasswordEndsConnecting();
    void tunnelEndedByOthersFails();
    void anyOpenVpnProcessCounts();
    void rogueServerCannotFakeTheTunnel();

private:
    // Started once in initTestCase and shared by the tests, so a test must leave it usable for the
    // next one.
    LoopbackProvider m_provider;
    QString m_username;
    QString m_password;
    QString m_ovpn;

    // Exists only between init and cleanup; initTestCase must not use it.
    std::unique_ptr<TunnelHarness> m_client;
};

// A failed check here makes Qt Test skip the test functions, so they can rely on the credentials
// and the profile being filled in.
void OpenVpnTunnelTest::initTestCase()
{
    QString error;
    QVERIFY2(m_provider.start(&error), qPrintable(error));

    // The service's VPN credentials and its first server's configuration, as the client gets them.
    const BackendApi api(m_provider.simulation.apiAddress().toString());
    const std::optional<QJsonObject> signIn = answerOf([&](const QObject *receiver, BackendApi::Done done) {
        api.login(QStringLiteral("one@demo.test"), QStringLiteral("demo-one"), receiver, done);
    });
    QVERIFY(signIn);
    const QString token = signIn->value("access_token").toString();
    const QString userId = QString::number(signIn->value("user").toObject().value("id").toInteger());
    const std::optional<QJsonObject> detail = answerOf([&](const QObject *receiver, BackendApi::Done done) {
        api.getServiceDetail(QStringLiteral("57"), userId, token, true, receiver, done);
    });
    QVERIFY(detail);
    const QJsonObject service = detail->value("service").toObject();
    m_username = service.value("username").toString();
    m_password = service.value("password").toString();
    // A missing key or an empty server list does not stop this chain: Qt's JSON types yield
    // undefined values that end as an empty string, which the next check catches.
    m_ovpn = service.value("server").toArray().first().toObject().value("ovpn").toString();
    QVERIFY(!m_ovpn.isEmpty());
}

void OpenVpnTunnelTest::init()
{
    // A new harness gives the test an empty message list, which the exact comparisons of bars
    // depend on.
    m_client = std::make_unique<TunnelHarness>();
    // The served configuration passes the client's check and is written.
    QCOMPARE(m_client->controller.writeServerConfig(57, m_ovpn), QString());
}

// Qt Test also calls this after a failed test, so a tunnel left running by an early return is
// ended here. The wait matters because a process that is still ending would count as a connection
// in the next test.
void OpenVpnTunnelTest::cleanup()
{
    m_client->controller.killOpenVpn();
    QTRY_COMPARE(m_client->vpnConnected(), std::optional<bool>(false));
    m_client.reset();
}

void OpenVpnTunnelTest::tunnelComesUpAndStops()
{
    // The spies must exist before connectVpn, since a spy counts only what is emitted after its
    // creation.
    QSignalSpy connected(&m_client->controller, &TunnelController::connected);
    QSignalSpy stopped(&m_client->controller, &TunnelController::stopped);
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);
    // The flag is set beforehand so that its removal after the disconnect can be observed.
    m_client->services.seed([](SessionStore &store) { store.set(SessionKey::isConnected, 1); });

    m_client->controller.connectVpn(57, m_username, m_password);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 15000);
    QCOMPARE(m_client->bars, QStringList{QStringLiteral("Connected to VPN.")});
    QCOMPARE(m_client->vpnConnected(), std::optional<bool>(true));
    QVERIFY(QFileInfo::exists(m_client->credentialsPath()));

    m_client->controller.disconnectVpn();
    // Checked without waiting: disconnectVpn has to emit stopped and remove the credentials file
    // before it returns. Only the end of the process and the session flag are polled for.
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!QFileInfo::exists(m_client->credentialsPath()));
    QTRY_COMPARE(m_client->vpnConnected(), std::optional<bool>(false));
    QTRY_VERIFY(!m_client->services.session.contains(SessionKey::isConnected));
    QTest::qWait(300); // the process's end arrives, and is no failure
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(m_client->bars, QStringList{QStringLiteral("Connected to VPN.")});
}

void OpenVpnTunnelTest::refusedPasswordEndsConnecting()
{
    QSignalSpy connected(&m_client->controller, &TunnelController::connected);
    QSignalSpy stopped(&m_client->controller, &TunnelController::stopped);
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);

    m_client->controller.connectVpn(57, m_username, QStringLiteral("not-the-password"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 15000);
    // Not waited for, so runFailed must have been emitted by the time stopped is seen. A refused
    // password gives both signals once, and connected not at all.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(m_client->bars, QStringList{QStringLiteral("Failed to connect to VPN: the VPN user name or password was refused.")});
    QCOMPARE(connected.count(), 0);
    QVERIFY(!QFileInfo::exists(m_client->credentialsPath()));
    QVERIFY(m_client->controller.progressText().contains(QStringLiteral("AUTH_FAILED")));
    // The progress text holds OpenVPN's reason for the refusal, but must not reveal the password
    // that was tried.
    QVERIFY(!m_client->controller.progressText().contains(QStringLiteral("not-the-password")));
}

void OpenVpnTunnelTest::tunnelEndedByOthersFails()
{
    QSignalSpy connected(&m_client->controller, &TunnelController::connected);
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);
    m_client->controller.connectVpn(57, m_username, m_password);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 15000);

    // Someone else ends the client's OpenVPN (here: a signal to it by its pid).
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
    QVERIFY(pgrep.waitForFinished());
    const QByteArray pid = pgrep.readAllStandardOutput().trimmed();
    // Exactly one process may match, or the signal could hit the wrong one. Trimming removes the
    // final newline, so "812" passes, while "812" and "815" on two lines still have a newline
    // between them and fail.
    QVERIFY(!pid.isEmpty() && !pid.contains('\n'));
    QCOMPARE(QProcess::execute(QStringLiteral("kill"), {QString::fromLatin1(pid)}), 0);

    // The process ends without a call to disconnectVpn, which is what makes this a failure and not
    // a stop.
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(m_client->bars.last(), QStringLiteral("The VPN connection was lost. Tap to connect again."));
    QVERIFY(!QFileInfo::exists(m_client->credentialsPath()));
}

void OpenVpnTunnelTest::anyOpenVpnProcessCounts()
{
    QCOMPARE(m_client->vpnConnected(), std::optional<bool>(false));
    // An OpenVPN that the client did not start, trying a closed loopback port for ever.
    QTemporaryFile credentials;
    QVERIFY(credentials.open());
    credentials.write("someone\nelse");
    credentials.close();
    QProcess other;
    other.start(openvpnProgram(), {QStringLiteral("--client"), QStringLiteral("--dev"), QStringLiteral("null"),
                                   QStringLiteral("--remote"), QStringLiteral("127.0.0.1"), QStringLiteral("9"),
                                   QStringLiteral("--proto"), QStringLiteral("tcp-client"),
                                   QStringLiteral("--ca"), m_provider.tlsFolder.filePath(QStringLiteral("ca.pem")),
                                   QStringLiteral("--auth-user-pass"), credentials.fileName()});
    QVERIFY(other.waitForStarted());
    // No tunnel exists and connectVpn was never called, so the answer follows from the running
    // process alone.
    QTRY_COMPARE(m_client->vpnConnected(), std::optional<bool>(true));

    QVERIFY(m_client->controller.killOpenVpn());
    QVERIFY(other.waitForFinished());
    QTRY_COMPARE(m_client->vpnConnected(), std::optional<bool>(false));
}

// A server on the path that is not the provider's names its certificate after
// the marker of a tunnel that came up. OpenVPN prints the subject it refuses
// and keeps failing its handshake; the client must not show a connection.
void OpenVpnTunnelTest::rogueServerCannotFakeTheTunnel()
{
    QTemporaryDir rogue;
    const QString key = rogue.filePath(QStringLiteral("key.pem"));
    const QString certificate = rogue.filePath(QStringLiteral("certificate.pem"));
    // The certificate signs itself and later serves as both CA and server certificate. The key is
    // left unencrypted so that the server starts without asking for a passphrase.
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=Initialization Sequence Completed"),
                                QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate,
                                QStringLiteral("-days"), QStringLiteral("1")}),
             0);
    const QString rogueAddress = QStringLiteral("127.0.0.199");
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(openvpnProgram(),
                 {QStringLiteral("--dev"), QStringLiteral("tun"), QStringLiteral("--server"), QStringLiteral("10.99.0.0"),
                  QStringLiteral("255.255.255.0"), QStringLiteral("--local"), rogueAddress, QStringLiteral("--proto"),
                  QStringLiteral("udp"), QStringLiteral("--ca"), certificate, QStringLiteral("--cert"), certificate,
                  QStringLiteral("--key"), key, QStringLiteral("--dh"), QStringLiteral("none"),
                  QStringLiteral("--topology"), QStringLiteral("subnet")});
    QVERIFY(server.waitForStarted());
    QByteArray serverOutput;
    // Output is accumulated because readAll empties the buffer and the marker may arrive in
    // pieces. The wait also ends when the server exits early, so that the next check can report
    // its output.
    QTRY_VERIFY_WITH_TIMEOUT((serverOutput += server.readAll()).contains("Initialization Sequence Completed")
                                 || server.state() == QProcess::NotRunning,
                             10000);
    QVERIFY2(server.state() == QProcess::Running, serverOutput.constData());

    // The provider's own profile, but the path leads to the rogue server.
    QString profile = m_ovpn;
    // The multiline option lets ^ and $ match at line ends inside the profile. The space after
    // "remote" keeps options such as "remote-cert-tls" untouched.
    static const QRegularExpression remoteLine(QStringLiteral("^remote .*$"), QRegularExpression::MultilineOption);
    // Each remote line is replaced, leaving no way back to the provider's server. Port 1194 is
    // OpenVPN's default, which the rogue server uses as it is given no port.
    profile.replace(remoteLine, QStringLiteral("remote %1 1194").arg(rogueAddress));
    QCOMPARE(m_client->controller.writeServerConfig(57, profile), QString());
    QSignalSpy connected(&m_client->controller, &TunnelController::connected);

    m_client->controller.connectVpn(57, m_username, m_password);
    // Seeing the subject in the progress text proves that the client met the rogue certificate.
    // Without this wait, the absence of a connection would also hold if nothing had happened yet.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_client->controller.progressText().contains(QStringLiteral("CN=Initialization Sequence Completed")), 15000);
    // Leaves time for a wrongly emitted connected signal to arrive before the count is checked.
    QTest::qWait(300);
    QCOMPARE(connected.count(), 0);
    QVERIFY(!m_client->bars.contains(QStringLiteral("Connected to VPN.")));

    m_client->controller.killOpenVpn();
    server.kill();
    server.waitForFinished();
}

QTEST_GUILESS_MAIN(OpenVpnTunnelTest)
#include "tst_openvpntunnel.moc"
