// The running check and the stop cover the user's own OpenVPN only: another
// user's OpenVPN (a system tunnel of NetworkManager or openvpn-client@, or a
// second desktop user's) is neither shown as the user's connection nor ended
// by the user's "Disconnect". Needs a second user id, so it runs as real root
// in namespaces of its own: the client's side is root here, the other user 4242.
#include "tunnelharness.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr int otherUser = 4242;

// A stand-in named openvpn that keeps running until it is ended.
const QByteArray keepsRunning = "#!/bin/sh\nwhile :; do sleep 0.1; done\n";

} // namespace

class OwnOpenVpnRunsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void anotherUsersOpenVpnIsNotTheUsers();
};

void OwnOpenVpnRunsTest::initTestCase()
{
    QCOMPARE(::geteuid(), uid_t(0)); // the wrapper runs this test as root
}

void OwnOpenVpnRunsTest::anotherUsersOpenVpnIsNotTheUsers()
{
    QTemporaryDir programs;
    QVERIFY(QFile::setPermissions(programs.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther));
    const QString openvpn = programs.filePath(QStringLiteral("openvpn"));
    QVERIFY(writeScript(openvpn, keepsRunning));
    QVERIFY(QFile::setPermissions(openvpn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                               | QFile::ExeOther));

    QProcess system;
    system.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(otherUser),
                                             QStringLiteral("--regid=%1").arg(otherUser),
                                             QStringLiteral("--clear-groups"), openvpn});
    QVERIFY(system.waitForStarted());
    QTRY_VERIFY(anyOpenVpnRuns());

    TunnelHarness client;
    QCOMPARE(client.vpnConnected(), std::optional<bool>(false));
    QVERIFY(client.controller.killOpenVpn());
    QTest::qWait(500);
    QVERIFY2(system.state() == QProcess::Running, system.readAllStandardError().constData());

    // The user's own OpenVPN counts and is ended; the other one goes on.
    QProcess own;
    own.start(openvpn, {});
    QVERIFY(own.waitForStarted());
    QTRY_COMPARE(client.vpnConnected(), std::optional<bool>(true));
    QVERIFY(client.controller.killOpenVpn());
    QVERIFY(own.waitForFinished());
    QTRY_COMPARE(client.vpnConnected(), std::optional<bool>(false));
    QCOMPARE(system.state(), QProcess::Running);

    system.kill();
    system.waitForFinished();
}

QTEST_GUILESS_MAIN(OwnOpenVpnRunsTest)
#include "tst_ownopenvpnruns.moc"
