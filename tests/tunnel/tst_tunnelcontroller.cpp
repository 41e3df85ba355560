// The tunnel controller against a scripted stand-in for the openvpn program,
// placed in the install folder: the launch, the files, every row of the
// output markers and the faults that real OpenVPN cannot produce on demand.
// Runs in namespaces of its own, so that "end every OpenVPN process" ends
// only this test's.
#include "tunnelharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps a stand-in running (as a process named openvpn) until it is ended.
const QByteArray keepRunning = "\nwhile :; do sleep 0.1; done\n";

} // namespace

class TunnelControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void launchesWithBothFilesInTheInstallFolder_data();
    void launchesWithBothFilesInTheInstallFolder();
    void outputDecidesTheRun_data();
    void outputDecidesTheRun();
    void ownStopIsNotAFailure();
    void failedStartEndsConnecting_data();
    void failedStartEndsConnecting();
    void stopWhileNothingRuns();
    void serverConfigIsWrittenOwnerOnlyOrRefused();

private:
    void useStandIn(const QByteArray &body);

    std::unique_ptr<TunnelHarness> m_client;
    QTemporaryDir m_record;
};

void TunnelControllerTest::init()
{
    m_client = std::make_unique<TunnelHarness>();
}

void TunnelControllerTest::cleanup()
{
    m_client->controller.killOpenVpn();
    QTRY_VERIFY(!anyOpenVpnRuns());
    m_client.reset();
}

void TunnelControllerTest::useStandIn(const QByteArray &body)
{
    QVERIFY(writeScript(m_client->openVpnProgram(),
                        "#!/bin/sh\nrecord='" + QFile::encodeName(m_record.path()) + "'\n" + body + "\n"));
}

void TunnelControllerTest::launchesWithBothFilesInTheInstallFolder_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("credentials");

    QTest::newRow("plain") << "one-57" << "s3cret-vpn-pass" << QByteArray("one-57\ns3cret-vpn-pass");
    QTest::newRow("empty password ends with the line feed") << "one-57" << "" << QByteArray("one-57\n");
    QTest::newRow("UTF-8") << QString::fromUtf8("jürgen") << QString::fromUtf8("pässwörd €")
                           << QByteArray("j\xc3\xbcrgen\np\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac");
}

void TunnelControllerTest::launchesWithBothFilesInTheInstallFolder()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, credentials);
    useStandIn("printf '%s\\n' \"$@\" > \"$record/arguments\"\n"
               "pwd > \"$record/folder\"\n"
               "printf '%s' \"$UV_DCO_DISABLED\" > \"$record/dco\"\n"
               "stat -c %a \"$4\" > \"$record/mode\"\n"
               "cat \"$4\" > \"$record/credentials\"\n"
               "echo recorded"
               + keepRunning);
    QSignalSpy begun(&m_client->controller, &TunnelController::startBegun);
    ConsoleCapture console;

    m_client->controller.connectVpn(42, username, password);
    QCOMPARE(begun.count(), 1); // at once, before anything else
    QTRY_VERIFY(m_client->controller.progressText().contains(QStringLiteral("recorded")));

    const QString folder = QFileInfo(m_client->credentialsPath()).path();
    QCOMPARE(QString::fromUtf8(readAll(m_record.filePath(QStringLiteral("arguments")))).split(QLatin1Char('\n')),
             QStringList({QStringLiteral("--config"), folder + QStringLiteral("/42.ovpn"),
                          QStringLiteral("--auth-user-pass"), folder + QStringLiteral("/auth.txt"), QString()}));
    QCOMPARE(readAll(m_record.filePath(QStringLiteral("folder"))).trimmed(), QFile::encodeName(m_client->services.installFolder()));
    QCOMPARE(readAll(m_record.filePath(QStringLiteral("dco"))), QByteArray("1"));
    QCOMPARE(readAll(m_record.filePath(QStringLiteral("mode"))).trimmed(), QByteArray("600"));
    QCOMPARE(readAll(m_record.filePath(QStringLiteral("credentials"))), credentials);
    QVERIFY(m_client->controller.progressText().startsWith(QStringLiteral("Connecting to VPN...\n")));

    // The password reaches neither the console nor the progress text.
    if (!password.isEmpty()) {
        QVERIFY(!m_client->controller.progressText().contains(password));
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
}

void TunnelControllerTest::outputDecidesTheRun_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("bars");
    QTest::addColumn<int>("connected");
    QTest::addColumn<int>("stopped");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("credentialsKept");

    const QString connectedBar = QStringLiteral("Connected to VPN.");
    const QString maximumBar = QStringLiteral("Maximum connection reached. Wait.. or contact support.");
    // Every script's last chunk ends with <end>; those that keep running loop after it.
    QTest::newRow("tunnel up") << QByteArray("printf 'x Initialization Sequence Completed\\n<end>'" + keepRunning)
                               << QStringList{connectedBar} << 1 << 0 << 0 << true;
    QTest::newRow("marker on standard error")
        << QByteArray("printf 'Initialization Sequence Completed\\n<end>' >&2" + keepRunning) << QStringList{} << 0
        << 0 << 0 << true;
    QTest::newRow("marker split over two chunks")
        << QByteArray("printf 'Initialization Seq'; sleep 0.3; printf 'uence Completed\\n<end>'" + keepRunning)
        << QStringList{} << 0 << 0 << 0 << true;
    QTest::newRow("two failure markers in one chunk")
        << QByteArray("printf 'ERROR: command failed: x\\nExiting due to fatal error\\n<end>'" + keepRunning)
        << QStringList{QStringLiteral("Failed to connect to VPN. Retry again."),
                       QStringLiteral("Exiting due to fatal error. Retry again.")}
        << 0 << 2 << 1 << false;
    QTest::newRow("data channel offload")
        << QByteArray("printf 'Attempting to send data packet while data channel offload is in use\\n<end>'"
                      + keepRunning)
        << QStringList{maximumBar} << 0 << 1 << 1 << false;
    QTest::newRow("no adapter left")
        << QByteArray("printf 'All ovpn-dco adapters on this system are currently in use or disabled\\n<end>'"
                      + keepRunning)
        << QStringList{maximumBar} << 0 << 1 << 1 << false;
    QTest::newRow("up, then a failure")
        << QByteArray("printf 'Initialization Sequence Completed\\n'; sleep 0.3; "
                      "printf 'Exiting due to fatal error\\n<end>'" + keepRunning)
        << QStringList{connectedBar, QStringLiteral("Exiting due to fatal error. Retry again.")} << 1 << 1 << 1
        << false;
    QTest::newRow("user name or password refused")
        << QByteArray("printf 'AUTH: Received control message: AUTH_FAILED\\n<end>'" + keepRunning)
        << QStringList{QStringLiteral("Failed to connect to VPN: the VPN user name or password was refused.")} << 0
        << 1 << 1 << false;
    QTest::newRow("ends before the tunnel came up")
        << QByteArray("printf 'Options error: no remote\\n<end>'\nexit 1")
        << QStringList{QStringLiteral("Failed to connect to VPN: OpenVPN stopped before the tunnel came up.")} << 0
        << 1 << 1 << false;
    QTest::newRow("ends after the tunnel came up")
        << QByteArray("printf 'Initialization Sequence Completed\\n'; sleep 0.3; printf 'bye\\n<end>'\nexit 0")
        << QStringList{connectedBar, QStringLiteral("The VPN connection was lost. Tap to connect again.")} << 1 << 1
        << 1 << false;
}

void TunnelControllerTest::outputDecidesTheRun()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, bars);
    QFETCH(int, connected);
    QFETCH(int, stopped);
    QFETCH(int, failed);
    QFETCH(bool, credentialsKept);
    useStandIn(script);
    m_client->services.seed([](SessionStore &store) { store.set(SessionKey::isConnected, 1); });
    QSignalSpy connectedSpy(&m_client->controller, &TunnelController::connected);
    QSignalSpy stoppedSpy(&m_client->controller, &TunnelController::stopped);
    QSignalSpy failedSpy(&m_client->controller, &TunnelController::runFailed);

    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("vpn-pass-57"));
    QTRY_VERIFY(m_client->controller.progressText().contains(QStringLiteral("<end>")));
    QTRY_COMPARE(m_client->bars, bars);
    QTRY_COMPARE(stoppedSpy.count(), stopped);
    // Nothing more arrives once the stand-in has ended or settled.
    QTest::qWait(400);
    QCOMPARE(m_client->bars, bars);
    QCOMPARE(connectedSpy.count(), connected);
    QCOMPARE(stoppedSpy.count(), stopped);
    QCOMPARE(failedSpy.count(), failed);
    QCOMPARE(QFileInfo::exists(m_client->credentialsPath()), credentialsKept);
    // Every stop and every lost tunnel removes the stored connected mark.
    QCOMPARE(m_client->services.session.contains(SessionKey::isConnected), stopped == 0);
}

void TunnelControllerTest::ownStopIsNotAFailure()
{
    useStandIn("printf 'Initialization Sequence Completed\\n'" + keepRunning);
    QSignalSpy stopped(&m_client->controller, &TunnelController::stopped);
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("vpn-pass-57"));
    QTRY_COMPARE(m_client->bars, QStringList{QStringLiteral("Connected to VPN.")});

    m_client->controller.disconnectVpn();
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!QFileInfo::exists(m_client->credentialsPath()));
    QTRY_VERIFY(!anyOpenVpnRuns());
    QTest::qWait(300);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(m_client->bars, QStringList{QStringLiteral("Connected to VPN.")});
    QVERIFY(m_client->controller.progressText().endsWith(QStringLiteral("Disconnected from VPN.\n")));
}

void TunnelControllerTest::failedStartEndsConnecting_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("credentialsUnwritable");
    QTest::addColumn<QString>("bar");

    QTest::newRow("credentials file cannot be written")
        << QByteArray("echo started" + keepRunning) << true
        << "Failed to start OpenVPN: could not write the credentials file:";
    QTest::newRow("program cannot be launched")
        << QByteArray() << false << "Failed to start OpenVPN:";
}

void TunnelControllerTest::failedStartEndsConnecting()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, credentialsUnwritable);
    QFETCH(QString, bar);
    if (script.isEmpty()) {
        // A program whose interpreter does not exist: the launch itself fails.
        QVERIFY(writeScript(m_client->openVpnProgram(), "#!/nonexistent/interpreter\n"));
    } else {
        useStandIn(script);
    }
    if (credentialsUnwritable)
        QVERIFY(QDir().mkpath(m_client->credentialsPath() + QStringLiteral("/in-the-way")));
    QSignalSpy begun(&m_client->controller, &TunnelController::startBegun);
    QSignalSpy stopped(&m_client->controller, &TunnelController::stopped);
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);

    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("vpn-pass-57"));
    QTRY_COMPARE(stopped.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(begun.count(), 1);
    QCOMPARE(m_client->bars.size(), 1);
    QVERIFY2(m_client->bars.first().startsWith(bar), qPrintable(m_client->bars.first()));
    QVERIFY(m_client->controller.progressText().startsWith(QStringLiteral("Failed to start OpenVPN process: ")));
    QVERIFY(!anyOpenVpnRuns());
    if (!credentialsUnwritable)
        QVERIFY(!QFileInfo::exists(m_client->credentialsPath()));
}

void TunnelControllerTest::stopWhileNothingRuns()
{
    m_client->services.seed([](SessionStore &store) { store.set(SessionKey::isConnected, 1); });
    QVERIFY(QDir().mkpath(QFileInfo(m_client->credentialsPath()).absolutePath()));
    QFile credentials(m_client->credentialsPath());
    QVERIFY(credentials.open(QIODevice::WriteOnly));
    credentials.write("one-57\nvpn-pass-57");
    credentials.close();
    QSignalSpy stopped(&m_client->controller, &TunnelController::stopped);

    m_client->controller.disconnectVpn();
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!QFileInfo::exists(m_client->credentialsPath()));
    QTRY_VERIFY(!m_client->services.session.contains(SessionKey::isConnected));
    QCOMPARE(m_client->controller.progressText(), QStringLiteral("Disconnected from VPN.\n"));
    QVERIFY(m_client->bars.isEmpty());
}

void TunnelControllerTest::serverConfigIsWrittenOwnerOnlyOrRefused()
{
    const QString path = m_client->ovpnPath(42);
    const QString ovpn = QString::fromUtf8("client\ndev null\nremote 127.0.0.1 1194\n# Zürich\n");
    QCOMPARE(m_client->controller.writeServerConfig(42, ovpn), QString());
    QCOMPARE(readAll(path), ovpn.toUtf8());
    constexpr QFile::Permissions everyone(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther);
    QCOMPARE(QFileInfo(path).permissions() & everyone, QFile::ReadOwner | QFile::WriteOwner);

    // A configuration that would run a program is refused and not written.
    const QString refusal = m_client->controller.writeServerConfig(42, QStringLiteral("client\nup /bin/sh\n"));
    QVERIFY(!refusal.isEmpty());
    QCOMPARE(readAll(path), ovpn.toUtf8());
}

QTEST_GUILESS_MAIN(TunnelControllerTest)
#include "tst_tunnelcontroller.moc"
