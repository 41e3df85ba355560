// The tunnel controller against a scripted stand-in for the openvpn program,
// placed in the install folder: the launch, the files, every row of the
// output markers and the faults that real OpenVPN cannot produce on demand.
// Runs in namespaces of its own, so that "end every OpenVPN process" ends
// only this test's.
#include "tunnelharness.h"
#include "tunnel/helperprotocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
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

// An ordinary profile, as a service load writes it before any start.
const QString profile = QStringLiteral("client\ndev null\nremote 127.0.0.1 1194\n");

// What OpenVPN puts in front of every line it prints.
const QByteArray stamp = "2026-12-16 14:02:00 ";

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
    void restartLinesOfTheRun_data();
    void restartLinesOfTheRun();
    void restartNotBackInTimeIsALostTunnel();
    void ownStopIsNotAFailure();
    void serverThatChangesLoggingIsEndedUnheard();
    void failedStartEndsConnecting_data();
    void failedStartEndsConnecting();
    void stopWhileNothingRuns();
    void serverConfigIsWrittenOwnerOnlyOrRefused();
    void startNeedsWhatThisLoadWrote_data();
    void startNeedsWhatThisLoadWrote();
    void earlierRunSpeaksNoMore();
    void withoutHelperTheClientRunsOpenVpn_data();
    void withoutHelperTheClientRunsOpenVpn();
    void startTooLongForTheHelperIsNotSent();
    void progressTextStaysBounded();

private:
    void useStandIn(const QByteArray &body);
    void prepare(qint64 serviceId, const QString &text = profile);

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

void TunnelControllerTest::prepare(qint64 serviceId, const QString &text)
{
    QCOMPARE(m_client->controller.writeServerConfig(serviceId, text), QString());
}

void TunnelControllerTest::launchesWithBothFilesInTheInstallFolder_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QString>("verbosity");
    QTest::addColumn<QString>("profileText");

    // Without "verb" OpenVPN would print at 1; the client reads lines of level 3.
    QTest::newRow("plain") << "one-57" << "s3cret-vpn-pass" << QByteArray("one-57\ns3cret-vpn-pass") << "3" << profile;
    QTest::newRow("UTF-8") << QString::fromUtf8("jürgen") << QString::fromUtf8("pässwörd €")
                           << QByteArray("j\xc3\xbcrgen\np\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac") << "3" << profile;
    QTest::newRow("the profile's verbosity") << "one-57" << "pass" << QByteArray("one-57\npass") << "4"
                                             << profile + QStringLiteral("verb 4\n");
    // At 0 OpenVPN does not print that the tunnel came up.
    QTest::newRow("a silent profile still tells") << "one-57" << "pass" << QByteArray("one-57\npass") << "3"
                                                  << profile + QStringLiteral("verb 0\n");
    // From 7 on OpenVPN prints the data channel keys.
    QTest::newRow("a verbosity that prints keys is capped") << "one-57" << "pass" << QByteArray("one-57\npass") << "4"
                                                             << profile + QStringLiteral("verb 9\n");
}

void TunnelControllerTest::launchesWithBothFilesInTheInstallFolder()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, credentials);
    QFETCH(QString, verbosity);
    QFETCH(QString, profileText);
    useStandIn("printf '%s\\n' \"$@\" > \"$record/arguments\"\n"
               "pwd > \"$record/folder\"\n"
               "printf '%s' \"$UV_DCO_DISABLED\" > \"$record/dco\"\n"
               "for word; do [ \"$before\" = --auth-user-pass ] && credentials=$word; before=$word; done\n"
               "stat -c %a \"$credentials\" > \"$record/mode\"\n"
               "cat \"$credentials\" > \"$record/credentials\"\n"
               "echo recorded"
               + keepRunning);
    prepare(42, profileText);
    QSignalSpy begun(&m_client->controller, &TunnelController::startBegun);
    ConsoleCapture console;

    m_client->controller.connectVpn(42, username, password);
    QCOMPARE(begun.count(), 1); // at once, before anything else
    QTRY_VERIFY(m_client->controller.progressText().contains(QStringLiteral("recorded")));

    const QString folder = QFileInfo(m_client->credentialsPath()).path();
    // Pushed "verb" and "mute" are filtered before the profile's own filters
    // can come first; the verbosity comes after the profile, so that it wins.
    QCOMPARE(QString::fromUtf8(readAll(m_record.filePath(QStringLiteral("arguments")))).split(QLatin1Char('\n')),
             QStringList({QStringLiteral("--pull-filter"), QStringLiteral("ignore"), QStringLiteral("verb"),
                          QStringLiteral("--pull-filter"), QStringLiteral("ignore"), QStringLiteral("\"verb"),
                          QStringLiteral("--pull-filter"), QStringLiteral("ignore"), QStringLiteral("'verb"),
                          QStringLiteral("--pull-filter"), QStringLiteral("ignore"), QStringLiteral("mute"),
                          QStringLiteral("--pull-filter"), QStringLiteral("ignore"), QStringLiteral("\"mute"),
                          QStringLiteral("--pull-filter"), QStringLiteral("ignore"), QStringLiteral("'mute"),
                          QStringLiteral("--config"), folder + QStringLiteral("/42.ovpn"),
                          QStringLiteral("--auth-user-pass"), folder + QStringLiteral("/auth.txt"),
                          QStringLiteral("--verb"), verbosity, QString()}));
    QCOMPARE(readAll(m_record.filePath(QStringLiteral("folder"))).trimmed(), QFile::encodeName(m_client->services.installFolder()));
    QCOMPARE(readAll(m_record.filePath(QStringLiteral("dco"))), QByteArray("1"));
    QCOMPARE(readAll(m_record.filePath(QStringLiteral("mode"))).trimmed(), QByteArray("600"));
    QCOMPARE(readAll(m_record.filePath(QStringLiteral("credentials"))), credentials);
    QVERIFY(m_client->controller.progressText().startsWith(QStringLiteral("Connecting to VPN...\n")));

    // The password reaches neither the console nor the progress text.
    QVERIFY(!m_client->controller.progressText().contains(password));
    for (const QString &line : console.lines())
        QVERIFY2(!line.contains(password), qPrintable(line));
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
    // Every script's last line is <end>; those that keep running loop after it.
    QTest::newRow("tunnel up") << QByteArray("printf '" + stamp + "Initialization Sequence Completed\\n<end>\\n'" + keepRunning)
                               << QStringList{connectedBar} << 1 << 0 << 0 << true;
    QTest::newRow("tunnel up without a time stamp, Windows line end")
        << QByteArray("printf 'Initialization Sequence Completed\\r\\n<end>\\n'" + keepRunning)
        << QStringList{connectedBar} << 1 << 0 << 0 << true;
    // Verbosity 4 adds the microseconds after the time.
    QTest::newRow("tunnel up at verbosity 4")
        << QByteArray("printf '" + stamp + "us=276095 Initialization Sequence Completed\\n<end>\\n'" + keepRunning)
        << QStringList{connectedBar} << 1 << 0 << 0 << true;
    QTest::newRow("tunnel up with errors")
        << QByteArray("printf '" + stamp + "Initialization Sequence Completed With Errors\\n<end>\\n'" + keepRunning)
        << QStringList{connectedBar} << 1 << 0 << 0 << true;
    QTest::newRow("marker on standard error")
        << QByteArray("printf 'Initialization Sequence Completed\\n<end>\\n' >&2" + keepRunning) << QStringList{} << 0
        << 0 << 0 << true;
    // Lines are joined across reads: a marker split by a pipe still counts.
    QTest::newRow("marker split over two chunks")
        << QByteArray("printf 'Initialization Seq'; sleep 0.3; printf 'uence Completed\\n<end>\\n'" + keepRunning)
        << QStringList{connectedBar} << 1 << 0 << 0 << true;
    // A rogue server names its certificate after the markers; OpenVPN prints
    // the subject it refuses, but never as the start of a message.
    QTest::newRow("markers inside a refused certificate's subject")
        << QByteArray("printf '" + stamp + "VERIFY ERROR: depth=0, error=self-signed certificate: "
                      "CN=Initialization Sequence Completed, serial=1\\n"
                      + stamp + "VERIFY ERROR: CN=Exiting due to fatal error\\n"
                      + stamp + "TLS Error: TLS handshake failed\\n<end>\\n'" + keepRunning)
        << QStringList{} << 0 << 0 << 0 << true;
    QTest::newRow("a marker after other words")
        << QByteArray("printf '" + stamp + "PUSH: Received control message: "
                      "\\047PUSH_REPLY,echo Initialization Sequence Completed\\047\\n<end>\\n'" + keepRunning)
        << QStringList{} << 0 << 0 << 0 << true;
    QTest::newRow("two failure markers in one chunk")
        << QByteArray("printf 'ERROR: command failed: x\\nExiting due to fatal error\\n<end>\\n'" + keepRunning)
        << QStringList{QStringLiteral("Failed to connect to VPN. Retry again."),
                       QStringLiteral("Exiting due to fatal error. Retry again.")}
        << 0 << 2 << 1 << false;
    QTest::newRow("data channel offload")
        << QByteArray("printf 'Attempting to send data packet while data channel offload is in use. Dropping packet\\n<end>\\n'"
                      + keepRunning)
        << QStringList{maximumBar} << 0 << 1 << 1 << false;
    QTest::newRow("no adapter left")
        << QByteArray("printf 'All ovpn-dco adapters on this system are currently in use or disabled\\n<end>\\n'"
                      + keepRunning)
        << QStringList{maximumBar} << 0 << 1 << 1 << false;
    QTest::newRow("up, then a failure")
        << QByteArray("printf 'Initialization Sequence Completed\\n'; sleep 0.3; "
                      "printf 'Exiting due to fatal error\\n<end>\\n'" + keepRunning)
        << QStringList{connectedBar, QStringLiteral("Exiting due to fatal error. Retry again.")} << 1 << 1 << 1
        << false;
    QTest::newRow("user name or password refused")
        << QByteArray("printf '" + stamp + "AUTH: Received control message: AUTH_FAILED\\n<end>\\n'" + keepRunning)
        << QStringList{QStringLiteral("Failed to connect to VPN: the VPN user name or password was refused.")} << 0
        << 1 << 1 << false;
    QTest::newRow("ends before the tunnel came up")
        << QByteArray("printf 'Options error: no remote\\n<end>\\n'\nexit 1")
        << QStringList{QStringLiteral("Failed to connect to VPN: OpenVPN stopped before the tunnel came up.")} << 0
        << 1 << 1 << false;
    QTest::newRow("ends after the tunnel came up")
        << QByteArray("printf 'Initialization Sequence Completed\\n'; sleep 0.3; printf 'bye\\n<end>\\n'\nexit 0")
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

    prepare(57);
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

void TunnelControllerTest::restartLinesOfTheRun_data()
{
    QTest::addColumn<QByteArray>("output"); // printf's text; the stand-in goes on running after it
    QTest::addColumn<int>("restarts");
    QTest::addColumn<int>("connected");

    const QByteArray up = stamp + "Initialization Sequence Completed\\n";
    const QByteArray pingRestart = stamp + "SIGUSR1[soft,ping-restart] received, process restarting\\n";
    QTest::newRow("up, a ping-restart, up again") << up + pingRestart + up << 1 << 2;
    // What a SIGUSR1 from outside (the helper's) prints, at verbosity 4.
    QTest::newRow("up, a restart from outside, up again")
        << up + stamp + "us=26514 SIGUSR1[hard,] received, process restarting\\n" + up << 1 << 2;
    QTest::newRow("up, a hard restart, up again") << up + stamp + "SIGHUP[hard,] received, process restarting\\n" + up
                                                 << 1 << 2;
    // A restart whose attempts fail (the server cannot be reached yet) is one restart.
    QTest::newRow("one restart, several attempts")
        << up + pingRestart + stamp + "SIGUSR1[soft,tls-error] received, process restarting\\n" + pingRestart + up
        << 1 << 2;
    // Before the tunnel was ever up a restart is the start going on.
    QTest::newRow("a restart before the tunnel was up") << pingRestart + up << 0 << 1;
    // Peer text in OpenVPN's lines, after OpenVPN's own words.
    QTest::newRow("a pushed option that reads like a restart")
        << up + stamp + "PUSH: Received control message: \\047PUSH_REPLY,echo SIGUSR1[soft,ping-restart] "
                        "received, process restarting\\047\\n"
        << 0 << 1;
    QTest::newRow("a certificate subject that reads like a restart")
        << up + stamp + "VERIFY ERROR: depth=0, error=self-signed certificate: "
                        "CN=SIGUSR1[soft,ping-restart] received, process restarting\\n"
        << 0 << 1;
    QTest::newRow("the peer's name in front of a restart's words")
        << up + stamp + "[SIGUSR1[soft,ping-restart] received, process restarting] Inactivity timeout\\n" << 0 << 1;
    QTest::newRow("a restart's words after others")
        << up + stamp + "Note: SIGUSR1[soft,ping-restart] received, process restarting\\n" << 0 << 1;
    QTest::newRow("a signal that ends OpenVPN") << up + stamp + "SIGTERM[hard,] received, process exiting\\n" << 0 << 1;
    QTest::newRow("a signal's start that does not restart")
        << up + stamp + "SIGUSR1[soft,ping-restart] received, process exiting\\n" << 0 << 1;
}

// OpenVPN restarting a tunnel that was up is told as such, once for each
// restart, from whole messages of the run's own lines; "Connected to VPN."
// each time it is back.
void TunnelControllerTest::restartLinesOfTheRun()
{
    QFETCH(QByteArray, output);
    QFETCH(int, restarts);
    QFETCH(int, connected);
    useStandIn("printf '" + output + "<end>\\n'" + keepRunning);
    QSignalSpy restartSpy(&m_client->controller, &TunnelController::restarting);
    QSignalSpy connectedSpy(&m_client->controller, &TunnelController::connected);
    QSignalSpy failedSpy(&m_client->controller, &TunnelController::runFailed);
    prepare(57);
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("vpn-pass-57"));
    QTRY_VERIFY(m_client->controller.progressText().contains(QStringLiteral("<end>")));
    QCOMPARE(restartSpy.count(), restarts);
    QCOMPARE(connectedSpy.count(), connected);
    QCOMPARE(m_client->bars, QStringList(connected, QStringLiteral("Connected to VPN.")));
    QCOMPARE(failedSpy.count(), 0);
}

// The tunnel was up and OpenVPN restarts it, but it does not come back: a
// minute after the restart began the run is ended as a lost tunnel.
void TunnelControllerTest::restartNotBackInTimeIsALostTunnel()
{
    useStandIn("printf '" + stamp + "Initialization Sequence Completed\\n" + stamp
               + "SIGUSR1[soft,ping-restart] received, process restarting\\n'" + keepRunning);
    QSignalSpy restartSpy(&m_client->controller, &TunnelController::restarting);
    QSignalSpy failedSpy(&m_client->controller, &TunnelController::runFailed);
    prepare(57);
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("vpn-pass-57"));
    QTRY_COMPARE(restartSpy.count(), 1);
    QElapsedTimer sinceRestart;
    sinceRestart.start();

    QTRY_COMPARE_WITH_TIMEOUT(failedSpy.count(), 1, TunnelController::restartLimitMs + 10000);
    // Not before the minute is over (the clock here started when the test saw the restart).
    QVERIFY2(sinceRestart.elapsed() >= TunnelController::restartLimitMs - 1000,
             qPrintable(QString::number(sinceRestart.elapsed())));
    QCOMPARE(m_client->bars, (QStringList{QStringLiteral("Connected to VPN."),
                                          QStringLiteral("The VPN connection was lost. Tap to connect again.")}));
    QTRY_VERIFY(!anyOpenVpnRuns());
    QVERIFY(!QFileInfo::exists(m_client->credentialsPath()));
}

void TunnelControllerTest::ownStopIsNotAFailure()
{
    useStandIn("printf 'Initialization Sequence Completed\\n'" + keepRunning);
    QSignalSpy stopped(&m_client->controller, &TunnelController::stopped);
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);
    prepare(57);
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

// A server that gets a "verb" past the pull filter makes OpenVPN print the
// connection's keys: from OpenVPN's note of the change on, nothing of the
// run is logged or shown, and the run is ended.
void TunnelControllerTest::serverThatChangesLoggingIsEndedUnheard()
{
    useStandIn("printf '" + stamp + "PUSH: Received control message: \\047PUSH_REPLY,\"verb\" 11\\047\\n"
               + stamp + "us=928585 OPTIONS IMPORT: --verb and/or --mute level changed\\n"
               + stamp + "us=929387 Outgoing Data Channel: CIPHER KEY: 3e3ce028 6ed68466 490d4334 024ee573\\n'\n"
               "sleep 0.3\n"
               "printf '" + stamp + "us=929402 Master Decrypt (cipher, AES-256-GCM, 256 bits): 915c208a e0f877ee\\n"
               + stamp + "us=929418 Initialization Sequence Completed\\n' >&2" + keepRunning);
    QSignalSpy connected(&m_client->controller, &TunnelController::connected);
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);
    ConsoleCapture console;
    prepare(57);
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("vpn-pass-57"));
    QTRY_COMPARE(m_client->bars, QStringList{QStringLiteral("The VPN server tried to change what OpenVPN logs, which "
                                                            "could reveal the connection's keys, so the connection "
                                                            "was ended.")});
    QTRY_VERIFY(!anyOpenVpnRuns());
    QTest::qWait(400); // anything the run printed last has arrived
    QCOMPARE(failed.count(), 1);
    QCOMPARE(connected.count(), 0);
    const QString seen = console.lines().join(u'\n') + m_client->controller.progressText();
    QVERIFY2(seen.contains(QStringLiteral("OPTIONS IMPORT")), qPrintable(seen));
    for (const QString &key : {QStringLiteral("CIPHER KEY"), QStringLiteral("3e3ce028"), QStringLiteral("915c208a")})
        QVERIFY2(!seen.contains(key), qPrintable(seen));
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

    prepare(57);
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

    // A configuration that would run a program is refused, and the earlier
    // one goes too: no tap may run it in the refused one's place.
    const QString refusal = m_client->controller.writeServerConfig(42, QStringLiteral("client\nup /bin/sh\n"));
    QVERIFY(!refusal.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
}

void TunnelControllerTest::startNeedsWhatThisLoadWrote_data()
{
    QTest::addColumn<QString>("written");  // what this controller's load wrote, if anything
    QTest::addColumn<bool>("discarded");   // a new load began since
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("bar");

    const QString notLoaded = QStringLiteral("The server's configuration has not been loaded. Open the service again.");
    const QString unreadable = QStringLiteral("The service's VPN user name or password holds a line break or a null "
                                              "character, which OpenVPN cannot read.");
    const QString missing = QStringLiteral("The service has no VPN user name or password.");
    QTest::newRow("nothing written: only an earlier session's file")
        << QString() << false << "one-57" << "pass" << notLoaded;
    QTest::newRow("refused profile") << "client\nmemstats /tmp/x\n" << false << "one-57" << "pass" << notLoaded;
    QTest::newRow("a new load began") << profile << true << "one-57" << "pass" << notLoaded;
    // OpenVPN would send "second-line" as the password.
    QTest::newRow("line feed in the user name")
        << profile << false << "vpnuser\nsecond-line" << "pass" << unreadable;
    QTest::newRow("carriage return in the password") << profile << false << "one-57" << "pa\rss" << unreadable;
    QTest::newRow("NUL in the password") << profile << false << "one-57" << QStringLiteral("pa") + QChar(0) + "ss"
                                         << unreadable;
    QTest::newRow("empty password") << profile << false << "one-57" << "" << missing;
    QTest::newRow("empty user name") << profile << false << "" << "pass" << missing;
}

// A tap never starts OpenVPN with a profile or credentials the current load
// did not hand over: the user learns why and the button is free again.
void TunnelControllerTest::startNeedsWhatThisLoadWrote()
{
    QFETCH(QString, written);
    QFETCH(bool, discarded);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, bar);
    useStandIn("touch \"$record/started\"" + keepRunning);
    // An earlier session left its files behind.
    QVERIFY(QDir().mkpath(QFileInfo(m_client->ovpnPath(57)).path()));
    for (const QString &path : {m_client->ovpnPath(57), m_client->credentialsPath()}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left over\n");
    }
    if (!written.isEmpty())
        m_client->controller.writeServerConfig(57, written);
    if (discarded)
        m_client->controller.discardServerConfig();
    QSignalSpy stopped(&m_client->controller, &TunnelController::stopped);
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);

    m_client->controller.connectVpn(57, username, password);
    QCOMPARE(m_client->bars, QStringList{bar});
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(failed.count(), 1);
    QVERIFY(!QFileInfo::exists(m_client->credentialsPath()));
    if (written.isEmpty() || discarded)
        QCOMPARE(QFileInfo::exists(m_client->ovpnPath(57)), written.isEmpty());
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(m_record.filePath(QStringLiteral("started"))));
}

// Only the current run's lines speak for the tunnel: an earlier run that
// reports up after a new start does not make the new one connected.
void TunnelControllerTest::earlierRunSpeaksNoMore()
{
    useStandIn("if mkdir \"$record/first\" 2>/dev/null; then sleep 1; "
               "printf 'Initialization Sequence Completed\\n'; fi\necho '<end>'" + keepRunning);
    QSignalSpy connected(&m_client->controller, &TunnelController::connected);
    prepare(57);
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("pass"));
    // The first run is the one that reports up, a moment after the second began.
    QTRY_VERIFY(QFileInfo::exists(m_record.filePath(QStringLiteral("first"))));
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("pass"));
    QTRY_VERIFY(m_client->controller.progressText().contains(QStringLiteral("Initialization Sequence Completed")));
    QTest::qWait(200);
    QCOMPARE(connected.count(), 0);
    QVERIFY(m_client->bars.isEmpty());
}

void TunnelControllerTest::withoutHelperTheClientRunsOpenVpn_data()
{
    QTest::addColumn<bool>("stoppedAtOnce");
    QTest::newRow("the run goes on") << false;
    // The stop comes while the client still looks for the helper: no OpenVPN
    // may start after it.
    QTest::newRow("stopped before it began") << true;
}

// A helper socket that nobody listens on (no helper installed): the client
// runs OpenVPN itself.
void TunnelControllerTest::withoutHelperTheClientRunsOpenVpn()
{
    QFETCH(bool, stoppedAtOnce);
    m_client = std::make_unique<TunnelHarness>(m_record.filePath(QStringLiteral("no-helper.sock")));
    QFile::remove(m_record.filePath(QStringLiteral("started")));
    useStandIn("touch \"$record/started\"\nprintf 'Initialization Sequence Completed\\n'" + keepRunning);
    prepare(57);
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("pass"));
    if (stoppedAtOnce)
        m_client->controller.disconnectVpn();
    QTest::qWait(stoppedAtOnce ? 600 : 0);
    QTRY_COMPARE(QFileInfo::exists(m_record.filePath(QStringLiteral("started"))), !stoppedAtOnce);
    QTRY_COMPARE(m_client->bars, stoppedAtOnce ? QStringList() : QStringList{QStringLiteral("Connected to VPN.")});
}

// A stand-in helper that greets and records: a profile the check passes but
// whose start is longer than the helper reads is refused by the client, in
// the helper's own sentence, and the start is never sent.
void TunnelControllerTest::startTooLongForTheHelperIsNotSent()
{
    QLocalServer helper;
    QVERIFY(helper.listen(m_record.filePath(QStringLiteral("helper.sock"))));
    QByteArray received;
    connect(&helper, &QLocalServer::newConnection, &helper, [&helper, &received] {
        QLocalSocket *socket = helper.nextPendingConnection();
        socket->write(HelperProtocol::encode(
            {{QStringLiteral("type"), HelperProtocol::Type::hello}, {QStringLiteral("version"), 1}}));
        connect(socket, &QLocalSocket::readyRead, socket, [socket, &received] { received += socket->readAll(); });
    });
    m_client = std::make_unique<TunnelHarness>(helper.fullServerName());
    QString large = profile;
    while (large.size() <= HelperProtocol::longestMessage)
        large += QStringLiteral("# ") + QString(126, u'x') + u'\n';
    QCOMPARE(m_client->controller.writeServerConfig(57, large), QString());
    QSignalSpy failed(&m_client->controller, &TunnelController::runFailed);
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("pass"));
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(m_client->bars, QStringList{QStringLiteral("Failed to start OpenVPN: ") + HelperProtocol::tooLongReason()});
    // The failed start's unblock may follow on a connection of its own.
    QVERIFY2(!received.contains(R"("type":"start")"), received.left(200).constData());
}

void TunnelControllerTest::progressTextStaysBounded()
{
    // About 400 KiB of output, then the last line.
    useStandIn("i=0; while [ $i -lt 5000 ]; do echo \"line $i of a chatty OpenVPN run, padded to about eighty bytes..\"; "
               "i=$((i+1)); done; echo '<end>'" + keepRunning);
    prepare(57);
    m_client->controller.connectVpn(57, QStringLiteral("one-57"), QStringLiteral("pass"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->controller.progressText().endsWith(QStringLiteral("<end>\n")), 20000);
    const QString text = m_client->controller.progressText();
    QVERIFY2(text.size() <= 64 * 1024, qPrintable(QString::number(text.size())));
    QVERIFY(text.startsWith(QStringLiteral("line "))); // whole lines only
    QVERIFY(text.contains(QStringLiteral("line 4999 of")));
}

QTEST_GUILESS_MAIN(TunnelControllerTest)
#include "tst_tunnelcontroller.moc"
