// The helper's socket as its callers meet it: who gets in (the kernel's
// credentials of the connection decide), how lines are read, and which
// starts are refused before anything is written or run. Runs as the real
// root in namespaces of its own, so that it can act as several users.
#include "helperclient.h"
#include "helperprocess.h"
#include "testcallers.h"
#include "tunnel/helperprotocol.h"
#include "tunnel/openvpnlaunch.h"
#include "tunnel/ovpnconfigcheck.h"
#include "tunnel/ovpnremotes.h"

#include <QJsonDocument>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QJsonObject message(QLatin1StringView type)
{
    return {{QStringLiteral("type"), type}};
}

// Always writes the three members, even when empty, so a row with an empty text tests an empty
// member; a missing member needs a bare message of type start instead.
QJsonObject startRequest(const QString &profile, const QString &username, const QString &password)
{
    return {{QStringLiteral("type"), HelperProtocol::Type::start},
            {QStringLiteral("profile"), profile},
            {QStringLiteral("username"), username},
            {QStringLiteral("password"), password}};
}

// A status request padded with a member of its own to exactly `length`
// bytes, line feed included.
QByteArray statusLineOf(qsizetype length)
{
    const QByteArray frame = HelperProtocol::encode({{QStringLiteral("type"), HelperProtocol::Type::status},
                                                     {QStringLiteral("pad"), QString()}});
    QByteArray line = frame;
    // The first pair of adjacent quotes is the empty value of "pad", and one past its start lies
    // between them. If the frame had 30 bytes and 100 were asked for, 70 letters would go in
    // there, each adding one byte and needing no escape. The length must be at least the frame's
    // own, as nothing is ever cut off.
    line.insert(line.indexOf("\"\"") + 1, QByteArray(length - frame.size(), 'x'));
    return line;
}

// Ends with a line feed because rows below append whole lines to it. It names its server by
// address, so a start with it needs no name lookup.
const QString runnableProfile = QStringLiteral("client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n");

} // namespace

// Most tests share one helper and connect to it anew, so none may leave a run behind: the refused
// starts check that no run folder exists. Tests that need other arguments, a prepared state folder
// or the helper's end start a helper of their own.
class HelperAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rootAndMembersAreWelcome_data();
    void rootAndMembersAreWelcome();
    void othersAreRefused();
    void unreadableLinesCloseTheConnection_data();
    void unreadableLinesCloseTheConnection();
    void longestLineIsRead();
    void unknownRequestIsAnError();
    void refusedStartsRunNothing_data();
    void refusedStartsRunNothing();
    void nothingRunsForAFreshCaller();
    void missingOpenVpnIsRefused();
    void unsafeStateFolderIsRefused_data();
    void unsafeStateFolderIsRefused();
    void lostSocketFileEndsTheHelperWithAFailure();

private:
    HelperProcess m_helper;
};

// A failure here makes Qt Test skip the test functions, which could not connect without this
// helper.
void HelperAccessTest::initTestCase()
{
    QString error;
    // The bus address leads nowhere, so the start must succeed without a bus to talk to.
    QVERIFY2(m_helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error),
             qPrintable(error));
    // The socket is open to all: the helper, not the file mode, decides.
    QCOMPARE(QFileInfo(m_helper.socketPath()).permissions() & QFileDevice::WriteOther, QFileDevice::WriteOther);
}

void HelperAccessTest::rootAndMembersAreWelcome_data()
{
    QTest::addColumn<Caller>("caller");
    QTest::newRow("root") << TestCallers::root;
    QTest::newRow("member through a supplementary group") << TestCallers::member;
    // This caller's supplementary list is empty, so a helper that looked for the group there and
    // not at the primary group would fail this row.
    QTest::newRow("member through the primary group") << TestCallers::primaryMember;
}

void HelperAccessTest::rootAndMembersAreWelcome()
{
    QFETCH(Caller, caller);
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), caller));
    // Compares the whole object: the hello must be the first message and hold exactly these two
    // members, so a new version number or an added member has to be changed here too.
    QCOMPARE(client.received().first(),
             QJsonObject({{QStringLiteral("type"), HelperProtocol::Type::hello}, {QStringLiteral("version"), 1}}));
    client.send(message(HelperProtocol::Type::status));
    QVERIFY(client.waitFor(HelperProtocol::Type::state));
}

void HelperAccessTest::othersAreRefused()
{
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::outsider));
    // Sent although the caller will be refused, to show below that the request gets no answer.
    client.send(message(HelperProtocol::Type::status));
    // The refusal has to be the very first message, so no hello may come before it.
    const QJsonObject refusal = client.received().first();
    QCOMPARE(refusal.value(QStringLiteral("type")).toString(), HelperProtocol::Type::refused);
    // It tells the way in: the group (here known by its number alone) and the command.
    const QString reason = refusal.value(QStringLiteral("reason")).toString();
    QVERIFY2(reason.contains(QStringLiteral("usermod -aG 64000")), qPrintable(reason));
    QVERIFY(client.waitForClosed());
    // Nothing it sent before the end was answered.
    QCOMPARE(client.received().size(), 1);
}

void HelperAccessTest::unreadableLinesCloseTheConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not JSON") << QByteArray("hello helper\n");
    QTest::newRow("JSON array") << QByteArray("[\"status\"]\n");
    QTest::newRow("no type") << QByteArray("{\"profile\":\"x\"}\n");
    QTest::newRow("type not text") << QByteArray("{\"type\":7}\n");
    // One byte over the limit, while longestLineIsRead sends exactly the limit. Together they fix
    // the boundary and that the line feed counts towards it.
    QTest::newRow("one byte too long") << statusLineOf(HelperProtocol::longestMessage + 1);
    // Has no line feed, so the helper must give up on the length alone; waiting for the end of the
    // line would keep it reading for ever.
    QTest::newRow("too long and unended") << QByteArray(HelperProtocol::longestMessage + 10, 'x');
}

void HelperAccessTest::unreadableLinesCloseTheConnection()
{
    QFETCH(QByteArray, bytes);
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::member));
    client.sendRaw(bytes);
    QVERIFY(client.waitFor(HelperProtocol::Type::error));
    QVERIFY(client.waitForClosed());
    // Checked after the connection has closed, when nothing more can arrive, so no waiting time is
    // needed. The row one byte too long holds a status request, which must not have been answered.
    QVERIFY(!client.waitFor(HelperProtocol::Type::state, 0));
}

void HelperAccessTest::longestLineIsRead()
{
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::member));
    const QByteArray line = statusLineOf(HelperProtocol::longestMessage);
    // Guards the padding itself: a line that came out shorter would be accepted without testing
    // the limit.
    QCOMPARE(line.size(), HelperProtocol::longestMessage);
    client.sendRaw(line);
    QVERIFY(client.waitFor(HelperProtocol::Type::state));
    QVERIFY(!client.waitFor(HelperProtocol::Type::error, 0));
}

void HelperAccessTest::unknownRequestIsAnError()
{
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::member));
    client.send(message(QLatin1StringView("launch")));
    const std::optional<QJsonObject> error = client.waitFor(HelperProtocol::Type::error);
    QVERIFY(error);
    // The reason must name the type that was not understood.
    QVERIFY(error->value(QStringLiteral("reason")).toString().contains(QStringLiteral("launch")));
    // The connection goes on.
    client.send(message(HelperProtocol::Type::status));
    QVERIFY(client.waitFor(HelperProtocol::Type::state));
}

void HelperAccessTest::refusedStartsRunNothing_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("reason");
    // The sentences are the client's own (the same rules), or the helper's for an empty profile.
    const auto row = [](const char *name, const QString &profile, const QString &username, const QString &password,
                        const QString &reason) {
        QTest::newRow(name) << startRequest(profile, username, password) << reason;
    };
    const QString user = QStringLiteral("user");
    const QString secret = QStringLiteral("secret");
    // The NUL stands in the middle of seven characters, so code that took it for the end of the
    // text would see "sec" and accept it.
    const QString nulSecret = QStringLiteral("sec") + QChar(0) + QStringLiteral("ret");
    row("line feed in the user name", runnableProfile, QStringLiteral("us\ner"), secret,
        OpenVpnLaunch::credentialsRefusal(QStringLiteral("us\ner"), secret));
    row("NUL in the password", runnableProfile, user, nulSecret, OpenVpnLaunch::credentialsRefusal(user, nulSecret));
    row("empty user name", runnableProfile, QString(), secret, OpenVpnLaunch::credentialsRefusal(QString(), secret));
    row("empty password", runnableProfile, user, QString(), OpenVpnLaunch::credentialsRefusal(user, QString()));
    row("empty profile", QString(), user, secret, QStringLiteral("The service has no VPN configuration."));
    // A backslash in single quotes is written again in double quotes as two:
    // with the address in the name's place the line outgrows what OpenVPN reads.
    const QString longRemote = QStringLiteral("remote localhost '%1' udp").arg(QString(200, u'\\'));
    const QString outgrown = QStringLiteral("client\ndev tun\n") + longRemote + QStringLiteral("\nauth-user-pass\n");
    row("a server line that outgrows OpenVPN's with the address", outgrown, user, secret,
        OvpnConfigCheck::check(OvpnRemotes::withAddresses(outgrown, {{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}})).refusal);
    // Refused before any is looked up (addresses here, so that nothing asks the machine's resolver).
    QString manyServers = runnableProfile;
    // The profile already names server 1, so counting from 2 up to the most plus one gives exactly
    // one server too many. Were the most 3, servers 2, 3 and 4 would be added, making four.
    for (int server = 2; server <= OvpnRemotes::mostRemotes + 1; ++server)
        manyServers += QStringLiteral("remote 127.0.0.%1 1194\n").arg(server);
    row("more servers than the most a profile may name", manyServers, user, secret,
        OvpnConfigCheck::check(manyServers).refusal);
    // OpenVPN runs a user's script from script-security 2 upwards, so this profile really would
    // start the shell if it were let through.
    const QString runsProgram = runnableProfile + QStringLiteral("script-security 2\nup /bin/sh\n");
    row("profile that runs a program", runsProgram, user, secret, OvpnConfigCheck::check(runsProgram).refusal);
    // Missing members count as empty texts. The profile is missing as well, yet the sentence
    // expected is the one about the credentials, so that refusal has to come before the one for an
    // empty profile.
    QTest::newRow("no members but the type") << message(HelperProtocol::Type::start)
                                             << OpenVpnLaunch::credentialsRefusal(QString(), QString());
}

void HelperAccessTest::refusedStartsRunNothing()
{
    QFETCH(QJsonObject, request);
    QFETCH(QString, reason);
    // An empty reason means that the rules accept the row's input, so the row would no longer test
    // a refusal.
    QVERIFY(!reason.isEmpty());
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::member));
    client.send(request);
    const std::optional<QJsonObject> refusal = client.waitFor(HelperProtocol::Type::startRefused);
    QVERIFY(refusal);
    QCOMPARE(refusal->value(QStringLiteral("reason")).toString(), reason);
    QVERIFY(!client.waitFor(HelperProtocol::Type::started, 0));
    // Looks at the disk as well as the messages: a refused start must leave no run folder. The
    // helper is shared, so a folder left by another test would fail here too.
    QCOMPARE(m_helper.runFolders(), QStringList());
    // Sent on the same connection, which a refused start must leave open.
    client.send(message(HelperProtocol::Type::status));
    QCOMPARE(client.waitFor(HelperProtocol::Type::state)->value(QStringLiteral("running")), QJsonValue(false));
}

// Acts as a user for whom no test here asks for a start. A stop with nothing to stop is answered
// with a count of 0 runs, not with an error.
void HelperAccessTest::nothingRunsForAFreshCaller()
{
    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::primaryMember));
    client.send(message(HelperProtocol::Type::stop));
    QCOMPARE(client.waitFor(HelperProtocol::Type::stopped)->value(QStringLiteral("runs")), QJsonValue(0));
    client.send(message(HelperProtocol::Type::status));
    QCOMPARE(client.waitFor(HelperProtocol::Type::state)->value(QStringLiteral("running")), QJsonValue(false));
}

void HelperAccessTest::missingOpenVpnIsRefused()
{
    HelperProcess helper;
    QString error;
    // The helper must start even though the program is missing; the refusal comes when a user asks
    // for a start. The request itself is well formed, so the reason can be the missing program.
    QVERIFY2(helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"),
                          {QStringLiteral("--openvpn"), QStringLiteral("/nonexistent/openvpn")}, &error),
             qPrintable(error));
    HelperClient client;
    QVERIFY(client.connectAs(helper.socketPath(), TestCallers::member));
    client.send(startRequest(runnableProfile, QStringLiteral("user"), QStringLiteral("secret")));
    const std::optional<QJsonObject> refusal = client.waitFor(HelperProtocol::Type::startRefused);
    QVERIFY(refusal);
    QVERIFY(refusal->value(QStringLiteral("reason")).toString().contains(QStringLiteral("not installed")));
}

void HelperAccessTest::unsafeStateFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link to a root-only folder") << QStringLiteral("link");
    QTest::newRow("folder of another user") << QStringLiteral("foreign");
    QTest::newRow("folder others may write in") << QStringLiteral("open");
}

void HelperAccessTest::unsafeStateFolderIsRefused()
{
    QFETCH(QString, kind);
    // The link's target would pass as a folder, being private to root, so the link itself has to
    // be what is refused.
    QTemporaryDir target; // root-only
    HelperProcess helper;
    // The folder is prepared before the helper starts, and must not exist yet, or symlink and
    // mkdir would fail.
    const QByteArray stateFolder = QFile::encodeName(helper.stateFolder());
    if (kind == QStringLiteral("link")) {
        QCOMPARE(::symlink(QFile::encodeName(target.path()).constData(), stateFolder.constData()), 0);
    } else {
        // Mode 0700 leaves the foreign folder with a single fault, its owner. The open one gets
        // its mode by chmod afterwards, as the umask would take bits away from a mode given to
        // mkdir.
        QCOMPARE(::mkdir(stateFolder.constData(), 0700), 0);
        if (kind == QStringLiteral("foreign"))
            QCOMPARE(::chown(stateFolder.constData(), TestCallers::member.uid, TestCallers::member.gid), 0);
        else
            QCOMPARE(::chmod(stateFolder.constData(), 0777), 0);
    }
    QString error;
    QVERIFY(!helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error));
    QVERIFY2(error.contains(QStringLiteral("cannot be made root-only")), qPrintable(error));
    // The helper must have ended by itself with a failure, not merely have been slow to start.
    QCOMPARE(helper.process.exitCode(), 1);
}

// Nobody can reach a helper whose socket file is gone: it ends with a
// failure, which makes systemd start it again, rather than live on unheard.
void HelperAccessTest::lostSocketFileEndsTheHelperWithAFailure()
{
    HelperProcess helper;
    QString error;
    QVERIFY2(helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error),
             qPrintable(error));
    // No request follows, so the helper has to notice the loss by itself within the ten seconds
    // below.
    QVERIFY(QFile::remove(helper.socketPath()));
    QVERIFY(helper.process.waitForFinished(10000));
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(helper.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.process.exitCode(), 1);
    QVERIFY2(helper.log().contains(QStringLiteral("was removed or replaced")), qPrintable(helper.log()));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(HelperAccessTest)
#include "tst_helperaccess.moc"
