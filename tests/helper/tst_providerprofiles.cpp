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

// The tunnel address of the first mirror server, the DNS server it pushes.
const QString firstServer = QLatin1StringView(MirrorVpnServers::subnetPrefix) + QStringLiteral("1.1");

// What every mirror server pushes beyond the profile's own wishes.
const QStringList pushes = {QStringLiteral("dhcp-option DNS ") + firstServer,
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

// A program that leaves a mark when it is run, mounted over `path` in this
// test's own mount namespace, and gone again with the object.
class MarkingStandIn
{
public:
    // Its words on standard output, when run, are `answer`.
    explicit MarkingStandIn(const QString &path, const QString &answer = {})
        : m_path(path)
    {
        const QString program = m_folder.filePath(QStringLiteral("program"));
        {
            QFile file(program);
            if (!file.open(QIODevice::WriteOnly)
                || file.write(QStringLiteral("#!/bin/sh\ntouch %1\necho %2\n").arg(markPath(), answer).toUtf8()) <= 0
                || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                return;
        }
        m_mounted = ::mount(QFile::encodeName(program).constData(), QFile::encodeName(path).constData(), nullptr,
                            MS_BIND, nullptr) == 0;
    }
    ~MarkingStandIn()
    {
        if (m_mounted)
            ::umount(QFile::encodeName(m_path).constData());
    }
    bool isMounted() const { return m_mounted; }
    bool ran() const { return QFile::exists(markPath()); }
    void forget() { QFile::remove(markPath()); }

private:
    QString markPath() const { return m_folder.filePath(QStringLiteral("ran")); }

    QTemporaryDir m_folder;
    QString m_path;
    bool m_mounted = false;
};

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
    void encryptedKeyAsksNobody();

private:
    // Starts the servers that speak `profile` and, as a member, a run of
    // `sent` (the profile as the client sends it, or as any member may);
    // the run's number once its tunnel is up, or 0.
    int connect(HelperClient &client, MirrorVpnServers &servers, const QString &profile, const QString &sent);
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

int ProviderProfilesTest::connect(HelperClient &client, MirrorVpnServers &servers, const QString &profile,
                                  const QString &sent)
{
    QString error;
    if (!servers.start(profile, m_material, pushes, &error)) {
        qWarning().noquote() << error;
        return 0;
    }
    if (!client.connectAs(m_helper.socketPath(), TestCallers::member))
        return 0;
    return client.startTunnel(startRequest(sent));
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

    // The servers speak what the provider wrote, the helper gets what the client sends.
    MirrorVpnServers servers;
    HelperClient client;
    const int run = connect(client, servers, profile, verdict.runnable);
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
        {"remote 127.0.0.1 5000 tcp-server\nlport 0", "remote"},
        {"lport 53", "lport"},
        {"port 53\nbind", "bind"},
        {"http-proxy 127.0.0.1 3128 auto", "http-proxy"},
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
// credentials file of its own), sent to the helper as it is, as any member
// may: the helper takes the lines out itself, never runs the script the
// profile names, even where it exists, and puts the pushed DNS on the
// tunnel's link.
void ProviderProfilesTest::pushedDnsReplacesTheProfilesScripts()
{
    // A script at the profile's path that tells when it is run.
    const QString script = QStringLiteral("/etc/openvpn/update-resolv-conf");
    QVERIFY2(QFile::exists(script), "Debian's openvpn package ships it");
    MarkingStandIn standIn(script);
    QVERIFY(standIn.isMounted());
    // Run, it would tell.
    QCOMPARE(QProcess::execute(script, {}), 0);
    QVERIFY(standIn.ran());
    standIn.forget();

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
    const int run = connect(client, servers, profile, profile);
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
    QCOMPARE(calls.first().value(QStringLiteral("servers")).toArray(), QJsonArray{firstServer});
    QVERIFY2(!standIn.ran(), "the profile's script ran");
}

// A profile whose private key needs a passphrase: under systemd, OpenVPN
// would ask a person through systemd's password prompt, run as root and
// waited for with no end. The helper's own answer unlocks nothing, so the
// start fails at once and nothing is run.
void ProviderProfilesTest::encryptedKeyAsksNobody()
{
    const QString prompt = QStringLiteral("/bin/systemd-ask-password");
    if (!QFile::exists(prompt))
        QSKIP("systemd's password prompt is not installed: OpenVPN has no such prompt to run");
    // This computer as booted by systemd, for this test's mount namespace
    // only: what OpenVPN looks for before it uses the prompt.
    QVERIFY(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0);
    QVERIFY(QDir().mkpath(QStringLiteral("/run/systemd/system")));
    MarkingStandIn standIn(prompt, QStringLiteral("none"));
    QVERIFY(standIn.isMounted());

    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("client.key"));
    const QString certificate = folder.filePath(QStringLiteral("client.pem"));
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                QStringLiteral("rsa:2048"), QStringLiteral("-passout"), QStringLiteral("pass:provider"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=encrypted"), QStringLiteral("-days"),
                                QStringLiteral("2"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate}),
             0);
    QFile keyFile(key);
    QFile certificateFile(certificate);
    QVERIFY(keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly));
    QVERIFY(keyFile.peek(64).contains("ENCRYPTED"));
    const QString profile = m_material.filledIn(corpusProfile(everydayProfile))
                            + QStringLiteral("<cert>\n%1</cert>\n<key>\n%2</key>\n")
                                  .arg(QString::fromLatin1(certificateFile.readAll()), QString::fromLatin1(keyFile.readAll()));
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(profile);
    QCOMPARE(verdict.refusal, QString());

    HelperClient client;
    QVERIFY(client.connectAs(m_helper.socketPath(), TestCallers::member));
    const int run = client.startRun(startRequest(verdict.runnable));
    QVERIFY(run > 0);
    QVERIFY(client.waitFor(HelperProtocol::Type::ended, QStringLiteral("run"), run, 15000));
    QVERIFY2(!client.outputLines(run).filter(QStringLiteral("Exiting due to fatal error")).isEmpty(),
             qPrintable(client.outputLines(run).join(u'\n')));
    QVERIFY2(!standIn.ran(), "OpenVPN ran systemd's password prompt");
    ::umount2("/run", MNT_DETACH);
}

QTEST_GUILESS_MAIN(ProviderProfilesTest)
#include "tst_providerprofiles.moc"
