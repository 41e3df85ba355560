// Client profiles as VPN providers, server tools and routers publish them
// (providerprofiles/, each with its source; keys replaced by placeholders,
// servers by loopback). Each goes through the client's profile check and then,
// as the client sends it, through the helper into the real openvpn against
// real OpenVPN servers that speak what the profile speaks (MirrorVpnServers):
// the tunnel comes up, with exactly the named lines taken out, or the profile
// is refused in one sentence. Lines that could harm this computer are refused
// by the helper whatever profile carries them. Runs as the real root in
// namespaces of its own.
#include "helperclient.h"
#include "helperprocess.h"
#include "mirrorvpnservers.h"
#include "privatesystembus.h"
#include "profilematerial.h"
#include "recordingresolved.h"
#include "testcallers.h"
#include "tunnel/helperprotocol.h"
#include "tunnel/ovpnconfigcheck.h"
#include "vpnclientconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <net/if.h>
#include <sys/mount.h>

namespace {

const QString corpusFolder = QStringLiteral(PROVIDER_PROFILES_FOLDER);

// What every mirror server pushes beyond the profile's own wishes.
const QStringList pushes = {QStringLiteral("dhcp-option DNS 10.61.1.1"),
                            QStringLiteral("dhcp-option DOMAIN corp.test")};

QString corpusProfile(const QString &file)
{
    QFile profile(QDir(corpusFolder).filePath(file));
    return profile.open(QIODevice::ReadOnly) ? QString::fromUtf8(profile.readAll()) : QString();
}

// The options a verdict names in its console lines, in order.
QStringList takenOutOptions(const OvpnConfigCheck::Verdict &verdict)
{
    static const QRegularExpression named(QStringLiteral("^Taken out of the server's configuration: (\\S+) \\("));
    QStringList options;
    for (const QString &line : verdict.takenOut)
        options.append(named.match(line).captured(1));
    return options;
}

QJsonObject startRequest(const QString &profile)
{
    return {{QStringLiteral("type"), HelperProtocol::Type::start},
            {QStringLiteral("profile"), profile},
            {QStringLiteral("username"), QStringLiteral("profile-user")},
            {QStringLiteral("password"), QStringLiteral("profile-secret")}};
}

// The profiles that bring a tunnel up, and the options the client's check
// takes out of each, in order.
struct ConnectingProfile
{
    const char *file;
    QStringList takenOut;
};
const QList<ConnectingProfile> connectingProfiles = {
    {"airvpn-europe-udp.ovpn", {}},
    {"aws-client-vpn-export.ovpn", {}},
    {"bulletvpn-udp.ovpn", {}},
    {"ccvpn-provider-connection-blocks.ovpn", {QStringLiteral("dev")}},
    {"docker-openvpn-kylemanna.ovpn", {QStringLiteral("block-outside-dns")}},
    {"expressvpn-udp-fragment.ovpn", {QStringLiteral("route-method"), QStringLiteral("auth-user-pass")}},
    {"fastestvpn-udp.ovpn", {}},
    {"hideme-udp-keydirection0.ovpn", {QStringLiteral("auth-user-pass")}},
    {"ivpn-udp-nameprefix.ovpn", {QStringLiteral("auth-user-pass")}},
    {"nordvpn-udp.ovpn", {}},
    {"openvpn-access-server-autologin-tlscryptv2.ovpn", {}},
    {"openvpn-access-server-userlocked-tlscryptv2.ovpn", {}},
    {"openvpn-install-angristan.ovpn", {QStringLiteral("block-outside-dns")}},
    {"openvpn-install-nyr.ovpn", {QStringLiteral("block-outside-dns")}},
    {"openvpn-ui-d3vilh-nobody.ovpn", {QStringLiteral("user"), QStringLiteral("group")}},
    {"ovpn-admin-flant-tcp.ovpn", {}},
    {"ovpncom-tcp-files-and-inline.ovpn", {QStringLiteral("auth-user-pass"), QStringLiteral("ca"), QStringLiteral("tls-auth")}},
    {"perfectprivacy-udp-fragment.ovpn", {QStringLiteral("auth-user-pass"), QStringLiteral("route-method"), QStringLiteral("script-security"), QStringLiteral("ncp-disable")}},
    {"pfsense-export-inline.ovpn", {}},
    {"pia-nl-udp-inline-crl.ovpn", {}},
    {"pivpn-template-tlsauth.ovpn", {}},
    {"privado-udp-routes.ovpn", {QStringLiteral("auth-user-pass")}},
    {"protonvpn-udp-blockoutsidedns.ovpn", {QStringLiteral("block-outside-dns")}},
    {"purevpn-udp-routes.ovpn", {QStringLiteral("route-method"), QStringLiteral("script-security")}},
    {"softether-l2-bridge-tap.ovpn", {}},
    {"sputnik-panel-setenv-opt.ovpn", {QStringLiteral("block-outside-dns")}},
    {"surfshark-tcp.ovpn", {}},
    {"synology-dsm-export.ovpn", {QStringLiteral("script-security")}},
    {"torguard-udp-ncpdisable.ovpn", {QStringLiteral("ncp-disable")}},
    {"vyprvpn-udp-256.ovpn", {}},
    {"wevpn-tcp-tlsexit.ovpn", {QStringLiteral("auth-user-pass")}},
    {"windscribe-udp.ovpn", {QStringLiteral("auth-user-pass")}},
};

// The profiles that are refused, and the sentence that says why.
struct RefusedProfile
{
    const char *file;
    QString refusal;
};
// Profiles that name a key file instead of holding it work on no computer
// but the provider's own.
QString incomplete(const QString &option)
{
    return QStringLiteral("This server's configuration is incomplete: for %1 it names a file where its content belongs.")
        .arg(option);
}

const QList<RefusedProfile> refusedProfiles = {
    // It would write OpenVPN's output to a file instead of handing it to the client.
    {"azure-vpn-gateway-p2s.ovpn", QStringLiteral("This server's configuration was refused: it uses an option this app does not allow (log).")},
    {"ipvanish-udp-keysize.ovpn", incomplete(QStringLiteral("ca"))},
    {"mullvad-linux-update-resolv-conf.ovpn", incomplete(QStringLiteral("ca"))},
    {"mullvad-windows-files.ovpn", incomplete(QStringLiteral("ca"))},
    {"openvpn-sample-client-conf.ovpn", incomplete(QStringLiteral("ca"))},
    {"pfsense-export-files.ovpn", incomplete(QStringLiteral("ca"))},
    {"tunnelbear-udp-files.ovpn", incomplete(QStringLiteral("ca"))},
};

// A profile of the corpus that connects, for the lines added to it.
const QString everydayProfile = QStringLiteral("openvpn-install-angristan.ovpn");

bool runIp(const QString &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments.split(u' ')) == 0;
}

} // namespace

class ProviderProfilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyProfileHasARow();
    void profileConnects_data();
    void profileConnects();
    void profileIsRefused_data();
    void profileIsRefused();
    void harmfulLineIsRefused_data();
    void harmfulLineIsRefused();
    void pushedDnsReplacesTheProfilesScripts();

private:
    // Starts the servers for `runnable` and a run of it as a member; the
    // run's number once its tunnel is up, or 0.
    int connect(HelperClient &client, MirrorVpnServers &servers, const QString &runnable);
    // Whether the helper refuses a start of `profile` with `refusal` and runs nothing.
    bool helperRefuses(const QString &profile, const QString &refusal);

    ProfileMaterial m_material;
    PrivateSystemBus m_bus;
    RecordingResolved m_resolved;
    HelperProcess m_helper;
};

void ProviderProfilesTest::initTestCase()
{
    // A default route for a profile's "redirect-gateway" to replace, into a
    // tun device that no program reads: nothing goes anywhere.
    QVERIFY(runIp(QStringLiteral("tuntap add dev uplink0 mode tun")));
    QVERIFY(runIp(QStringLiteral("link set uplink0 up")));
    QVERIFY(runIp(QStringLiteral("address add 192.0.2.1/24 dev uplink0")));
    QVERIFY(runIp(QStringLiteral("route add default via 192.0.2.254 dev uplink0")));
    QVERIFY(runIp(QStringLiteral("-6 address add 2001:db8::1/64 dev uplink0")));
    QVERIFY(runIp(QStringLiteral("-6 route add default via 2001:db8::fe dev uplink0")));

    QString error;
    QVERIFY2(m_material.make(&error), qPrintable(error));
    QVERIFY2(m_bus.start({QStringLiteral("org.freedesktop.resolve1")}, &error), qPrintable(error));
    QVERIFY2(m_resolved.start(m_bus.address(), &error), qPrintable(error));
    QVERIFY2(m_helper.start(TestCallers::trustedGroup, m_bus.address(), {}, &error), qPrintable(error));
}

void ProviderProfilesTest::cleanupTestCase()
{
    QCOMPARE(m_helper.terminate(), 0);
}

bool ProviderProfilesTest::helperRefuses(const QString &profile, const QString &refusal)
{
    HelperClient client;
    if (!client.connectAs(m_helper.socketPath(), TestCallers::member))
        return false;
    client.send(startRequest(profile));
    const std::optional<QJsonObject> refused = client.waitFor(HelperProtocol::Type::startRefused);
    const QString reason = refused ? refused->value(QStringLiteral("reason")).toString() : QString();
    if (reason != refusal || !m_helper.runFolders().isEmpty()) {
        qWarning().noquote() << "the helper answered" << reason << "and left" << m_helper.runFolders();
        return false;
    }
    return true;
}

int ProviderProfilesTest::connect(HelperClient &client, MirrorVpnServers &servers, const QString &runnable)
{
    QString error;
    if (!servers.start(runnable, m_material, pushes, &error)) {
        qWarning().noquote() << error;
        return 0;
    }
    if (!client.connectAs(m_helper.socketPath(), TestCallers::member))
        return 0;
    return client.startTunnel(startRequest(runnable));
}

void ProviderProfilesTest::profileConnects_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("takenOut");
    for (const ConnectingProfile &profile : connectingProfiles)
        QTest::newRow(profile.file) << QString::fromLatin1(profile.file) << profile.takenOut;
}

void ProviderProfilesTest::profileConnects()
{
    QFETCH(QString, file);
    QFETCH(QStringList, takenOut);

    const QString profile = m_material.filledIn(corpusProfile(file));
    QVERIFY(!profile.isEmpty());
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(profile);
    QCOMPARE(verdict.refusal, QString());
    QCOMPARE(takenOutOptions(verdict), takenOut);

    MirrorVpnServers servers;
    HelperClient client;
    const int run = connect(client, servers, verdict.runnable);
    QVERIFY(run > 0);
    client.send(HelperProtocol::stopRequest(HelperProtocol::AfterStop::Unblock));
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run, 15000));
}

void ProviderProfilesTest::profileIsRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("refusal");
    for (const RefusedProfile &profile : refusedProfiles)
        QTest::newRow(profile.file) << QString::fromLatin1(profile.file) << profile.refusal;
}

// The helper gives the same sentence as the client's check, and runs nothing.
void ProviderProfilesTest::profileIsRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, refusal);

    const QString profile = m_material.filledIn(corpusProfile(file));
    QVERIFY(!profile.isEmpty());
    QCOMPARE(OvpnConfigCheck::check(profile).refusal, refusal);

    QVERIFY(helperRefuses(profile, refusal));
}

// A profile added to the corpus is tried too.
void ProviderProfilesTest::everyProfileHasARow()
{
    QStringList files = QDir(corpusFolder).entryList({QStringLiteral("*.ovpn")}, QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    QStringList rows;
    for (const ConnectingProfile &profile : connectingProfiles)
        rows.append(QString::fromLatin1(profile.file));
    for (const RefusedProfile &profile : refusedProfiles)
        rows.append(QString::fromLatin1(profile.file));
    rows.sort();
    QCOMPARE(rows, files);
}

void ProviderProfilesTest::harmfulLineIsRefused_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("option"); // the one the refusal names

    const char *const lines[][2] = {
        {"script-security 2\nup /bin/sh", "up"},
        {"script-security 2\nroute-up '/usr/bin/touch /root/owned'", "route-up"},
        {"script-security 2\nup '/etc/openvpn/update-resolv-conf; touch /root/owned'", "up"},
        {"<down>\n/etc/openvpn/update-resolv-conf\n</down>", "down"},
        {"tls-verify /bin/sh", "tls-verify"},
        {"learn-address /bin/sh", "learn-address"},
        {"plugin /usr/lib/x86_64-linux-gnu/openvpn/plugins/openvpn-plugin-down-root.so /bin/sh", "plugin"},
        {"providers legacy default", "providers"},
        {"engine dynamic", "engine"},
        {"pkcs11-providers /usr/lib/softhsm/libsofthsm2.so", "pkcs11-providers"},
        {"setenv LD_PRELOAD /tmp/payload.so", "setenv"},
        {"config /etc/shadow", "config"},
        {"log /etc/passwd", "log"},
        {"status /etc/passwd", "status"},
        {"writepid /etc/passwd", "writepid"},
        {"memstats /etc/passwd", "memstats"},
        {"cd /etc", "cd"},
        {"chroot /", "chroot"},
        {"capath /etc/ssl/certs", "capath"},
        {"dev-node /dev/sda", "dev-node"},
        {"dev eth0", "dev"},
        {"daemon", "daemon"},
        {"management 127.0.0.1 7505", "management"},
        {"proto tcp-server", "proto"},
        {"suppress-timestamps", "suppress-timestamps"},
        {"http-proxy 127.0.0.1 3128 /etc/shadow basic", "http-proxy"},
    };
    for (const auto &[line, option] : lines)
        QTest::newRow(line) << QString::fromLatin1(line) << QString::fromLatin1(option);
}

// Whatever else a profile holds, a line that could harm this computer keeps
// the helper from starting anything, with the same sentence as the client.
void ProviderProfilesTest::harmfulLineIsRefused()
{
    QFETCH(QString, line);
    QFETCH(QString, option);

    const QString profile = m_material.filledIn(corpusProfile(everydayProfile)) + line + u'\n';
    const QString refusal = OvpnConfigCheck::check(profile).refusal;
    QVERIFY2(refusal.startsWith(QStringLiteral("This server's configuration was refused: ")), qPrintable(refusal));
    QVERIFY2(refusal.endsWith(QStringLiteral(" (%1).").arg(option)), qPrintable(refusal));

    QVERIFY(helperRefuses(profile, refusal));
}

// The demo's Linux desktop profile (update-resolv-conf for DNS, a
// credentials file of its own): the helper never runs the script the profile
// names, even where it exists, and puts the pushed DNS on the tunnel's link.
void ProviderProfilesTest::pushedDnsReplacesTheProfilesScripts()
{
    // A script at the profile's path that leaves a mark when run; mounted
    // in this test's own mount namespace only.
    const QString script = QStringLiteral("/etc/openvpn/update-resolv-conf");
    QTemporaryDir folder;
    const QString mark = folder.filePath(QStringLiteral("ran"));
    const QString standIn = folder.filePath(QStringLiteral("update-resolv-conf"));
    QFile file(standIn);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\ntouch %1\n").arg(mark).toUtf8());
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(QStringLiteral("/etc/openvpn")));
    if (!QFile::exists(script)) {
        QFile placeholder(script);
        QVERIFY(placeholder.open(QIODevice::WriteOnly));
    }
    QVERIFY(::mount(standIn.toLocal8Bit().constData(), script.toLocal8Bit().constData(), nullptr, MS_BIND, nullptr) == 0);
    // Run, it would tell.
    QCOMPARE(QProcess::execute(script, {}), 0);
    QVERIFY(QFile::remove(mark));

    QFile ca(m_material.caPath());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    const QString profile = vpnClientConfiguration(QStringLiteral("127.0.0.1"), 1194, ca.readAll(), true);
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(profile);
    QCOMPARE(verdict.refusal, QString());
    QCOMPARE(takenOutOptions(verdict),
             (QStringList{QStringLiteral("auth-user-pass"), QStringLiteral("script-security"), QStringLiteral("up"),
                          QStringLiteral("down")}));

    m_resolved.takeCalls();
    MirrorVpnServers servers;
    HelperClient client;
    const int run = connect(client, servers, verdict.runnable);
    QVERIFY(run > 0);
    const int ifindex = int(::if_nametoindex(client.tunDevice(run).toLocal8Bit().constData()));
    QVERIFY(ifindex > 0);
    QList<QJsonObject> calls;
    QTRY_VERIFY((calls += m_resolved.takeCalls()).size() >= 3);
    client.send(HelperProtocol::stopRequest(HelperProtocol::AfterStop::Unblock));
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run, 15000));
    QTRY_VERIFY((calls += m_resolved.takeCalls()).size() >= 4);

    QStringList methods;
    for (const QJsonObject &call : std::as_const(calls)) {
        methods.append(call.value(QStringLiteral("method")).toString());
        QCOMPARE(call.value(QStringLiteral("ifindex")).toInt(), ifindex);
    }
    QCOMPARE(methods, (QStringList{QStringLiteral("SetLinkDNS"), QStringLiteral("SetLinkDomains"),
                                   QStringLiteral("SetLinkDefaultRoute"), QStringLiteral("RevertLink")}));
    QCOMPARE(calls.first().value(QStringLiteral("servers")).toArray(), QJsonArray{QStringLiteral("10.61.1.1")});
    QVERIFY2(!QFile::exists(mark), "the profile's script ran");
    ::umount(script.toLocal8Bit().constData());
}

QTEST_GUILESS_MAIN(ProviderProfilesTest)
#include "tst_providerprofiles.moc"
