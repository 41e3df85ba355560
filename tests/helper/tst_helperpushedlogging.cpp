// A server that changes what OpenVPN logs: a "verb" at 11 makes OpenVPN print
// the data channel's and tls-crypt's keys. Real OpenVPN servers push "verb"
// and "mute" in every form OpenVPN reads to the helper's OpenVPN, whose pull
// filters drop them; a run whose logging changes anyway (a stand-in prints
// what OpenVPN prints then) is ended by the helper, which relays nothing
// after OpenVPN's note of the change. Runs as the real root in namespaces of
// its own.
#include "helperclient.h"
#include "helperprocess.h"
#include "pushingvpnserver.h"
#include "testcallers.h"
#include "tlsidentity.h"
#include "tunclientprofile.h"
#include "tunnel/helperprotocol.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// What OpenVPN prints the keys with ("CIPHER KEY: ...", "HMAC KEY: ...",
// "Master Encrypt (cipher, ...): ...").
const QRegularExpression keyLine(QStringLiteral("KEY: |Master (En|De)crypt"));

struct Push
{
    QString address; // of the server that pushes it
    QString option;
};

const QList<Push> pushes = {
    {QStringLiteral("127.0.0.2"), QStringLiteral("verb 11")},
    {QStringLiteral("127.0.0.3"), QStringLiteral("\"verb\" 11")},
    {QStringLiteral("127.0.0.4"), QStringLiteral("'verb' 11")},
    {QStringLiteral("127.0.0.5"), QStringLiteral("\"mute\" 1")},
    {QStringLiteral("127.0.0.6"), QStringLiteral("'mute' 1")},
};

} // namespace

class HelperPushedLoggingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pushedLoggingIsFiltered_data();
    void pushedLoggingIsFiltered();
    void changedLoggingEndsTheRunUnheard();

private:
    QJsonObject startRequest(const QString &server) const;

    QTemporaryDir m_tlsFolder;
    QString m_caPem;
    std::map<QString, std::unique_ptr<PushingVpnServer>> m_servers;
    HelperProcess m_helper;
};

void HelperPushedLoggingTest::initTestCase()
{
    QString error;
    QList<QHostAddress> addresses;
    for (const Push &push : pushes)
        addresses.append(QHostAddress(push.address));
    const std::optional<TlsIdentity> identity =
        prepareTlsIdentity(m_tlsFolder.path(), QStringLiteral("logging-test-server"), addresses, &error);
    QVERIFY2(identity, qPrintable(error));
    QFile ca(identity->caCertificatePath);
    QVERIFY(ca.open(QIODevice::ReadOnly));
    m_caPem = QString::fromLatin1(ca.readAll());
    int subnet = 81;
    for (const Push &push : pushes) {
        auto server = std::make_unique<PushingVpnServer>();
        QVERIFY2(server->start(*identity, push.address, QStringLiteral("10.%1.0.0").arg(subnet++),
                               QStringLiteral("subnet"), {}, {push.option}, &error),
                 qPrintable(error));
        m_servers[push.address] = std::move(server);
    }
    QVERIFY2(m_helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent"), {}, &error),
             qPrintable(error));
}

void HelperPushedLoggingTest::cleanupTestCase()
{
    QCOMPARE(m_helper.terminate(), 0);
}

QJsonObject HelperPushedLoggingTest::startRequest(const QString &server) const
{
    return {{QStringLiteral("type"), HelperProtocol::Type::start},
            {QStringLiteral("profile"), tunClientProfile(server, 1194, m_caPem)},
            {QStringLiteral("username"), QStringLiteral("logging-user")},
            {QStringLiteral("password"), QStringLiteral("logging-pass")}};
}

void HelperPushedLoggingTest::pushedLoggingIsFiltered_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("option");
    for (const Push &push : pushes)
        QTest::newRow(qPrintable(push.option)) << push.address << push.option;
}

void HelperPushedLoggingTest::pushedLoggingIsFiltered()
{
    QFETCH(QString, server);
    QFETCH(QString, option);
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::member));
    const int run = client.startTunnel(startRequest(server));
    QVERIFY(run > 0);
    QVERIFY(client.waitForOutput(run, QStringLiteral("Pushed option removed by filter: '%1'").arg(option)));
    QCOMPARE(client.outputLines(run).filter(QStringLiteral("--verb and/or --mute level changed")), QStringList());
    QVERIFY(m_helper.stopRuns(TestCallers::member));
    QCOMPARE(client.outputLines(run).filter(keyLine), QStringList());
}

// What OpenVPN prints when a server's "verb" gets through: its note of the
// change, then the keys; the stand-in keeps running until it is ended.
void HelperPushedLoggingTest::changedLoggingEndsTheRunUnheard()
{
    QTemporaryDir folder;
    HelperProcess helper;
    QVERIFY(helper.startWithOpenVpn(
        TestCallers::trustedGroup,
        QStringLiteral("#!/bin/sh\n"
                       "echo '2026-01-31 12:00:00 us=928585 OPTIONS IMPORT: --verb and/or --mute level changed'\n"
                       "echo '2026-01-31 12:00:00 us=929288 Outgoing Data Channel: CIPHER KEY: c5f58a4c a04cd4aa'\n"
                       "trap 'echo \"2026-01-31 12:00:01 Master Decrypt (cipher, AES-256-GCM, 256 bits): 915c208a\"; "
                       "exit 0' TERM\n"
                       "while :; do sleep 1 & wait $!; done\n"),
        folder.path()));
    HelperClient client;
    QVERIFY(client.connectAs(helper.socketPath(), TestCallers::member));
    const int run = client.startRun(startRequest(pushes.first().address));
    QVERIFY(run > 0);
    // Ended by the helper: the client sends no stop.
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run, 15000));
    QCOMPARE(client.outputLines(run),
             QStringList{QStringLiteral("2026-01-31 12:00:00 us=928585 OPTIONS IMPORT: --verb and/or --mute level changed")});
    QTRY_VERIFY(helper.log().contains(QStringLiteral("changed what OpenVPN logs")));
    QVERIFY(!helper.log().contains(QStringLiteral("KEY")));
    QCOMPARE(helper.terminate(), 0);
}

QTEST_GUILESS_MAIN(HelperPushedLoggingTest)
#include "tst_helperpushedlogging.moc"
