#include "tunnel/ovpnconfigcheck.h"

#include <QTest>

namespace {

// A client configuration as providers hand them out: comments of both kinds,
// a quoted argument, keys and certificates inline. (No escaped quote in it:
// moc misreads those in raw string literals.)
const QString clientConfiguration = QStringLiteral(R"(# Generated for one server. On Windows it goes to C:\Program Files\OpenVPN\config
client
dev tun
proto udp
remote vpn.example.net 1194
remote 198.51.100.7 443 tcp-client
remote-random
resolv-retry infinite
nobind
persist-key
persist-tun
remote-cert-tls server
verify-x509-name "C=NL, O=Example VPN, CN=vpn edge 1" subject
cipher AES-256-GCM
data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305
auth SHA256
; 'til every peer upgrades
comp-lzo no
verb 3
mute 20
explicit-exit-notify 2
auth-nocache
setenv CLIENT_CERT 0
key-direction 1
<ca>
-----BEGIN CERTIFICATE-----
MIIBszCCARygAwIBAgIESbWTdDANBgkqhkiG9w0BAQUFADAVMRMwEQYDVQQDEwpP
-----END CERTIFICATE-----
</ca>
<cert>
-----BEGIN CERTIFICATE-----
MIIBzDCCATWgAwIBAgIBAjANBgkqhkiG9w0BAQUFADAVMRMwEQYDVQQDEwpPcGVu
-----END CERTIFICATE-----
</cert>
<key>
-----BEGIN PRIVATE KEY-----
MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAK/c6uI8X6Y0o1dF
-----END PRIVATE KEY-----
</key>
<tls-auth>
#
# 2048 bit OpenVPN static key
#
-----BEGIN OpenVPN Static key V1-----
e685bdaf659a25a200e2b9e39e51ff03
-----END OpenVPN Static key V1-----
</tls-auth>
)");

// Every argument in the refused configurations; a refusal never repeats it.
const QString payload = QStringLiteral("/srv/payload");

} // namespace

class OvpnConfigCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void allowed_data();
    void allowed();
    void refused_data();
    void refused();
    void verbosity_data();
    void verbosity();
};

void OvpnConfigCheckTest::allowed_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("client configuration") << clientConfiguration;
    QTest::newRow("Windows line ends") << QString(clientConfiguration).replace(u'\n', QStringLiteral("\r\n"));
    QTest::newRow("byte order mark") << QChar(0xFEFF) + clientConfiguration;
    QTest::newRow("option words inside an inline block are data")
        << QStringLiteral("<ca>\nup %1\nscript-security 3\n<connection>\n</ca>\nclient\n").arg(payload);
    QTest::newRow("connection blocks")
        << QStringLiteral("client\n<connection>\nremote a.example.net 1194 udp\n</connection>\n"
                          "<connection>\nremote b.example.net 443 tcp-client\n"
                          "<http-proxy-user-pass>\nuser\npass\n</http-proxy-user-pass>\n</connection>\n");
    QTest::newRow("fingerprints inline") << QStringLiteral("<peer-fingerprint>\nAD:B0:95\n</peer-fingerprint>\n");
    QTest::newRow("closing tag indented") << QStringLiteral("<tls-crypt>\nkey\n  \t</tls-crypt>\nclient\n");

    const char *const ordinaryLines[] = {
        "client",
        "--client",
        "dev tun",
        "dev-type tun",
        "proto tcp-client",
        "remote vpn.example.net 1194 udp",
        "remote up 1194",
        "remote-random",
        "resolv-retry infinite",
        "nobind",
        "persist-key",
        "persist-tun",
        "remote-cert-tls server",
        "verify-x509-name vpn.example.net name",
        "verify-x509-name \"CN=vpn \\\"edge\\\" \\\\1\" subject",
        "cipher AES-256-CBC",
        "data-ciphers AES-256-GCM",
        "auth SHA512",
        "comp-lzo",
        "compress lz4-v2",
        "verb 4",
        "mute 10",
        "explicit-exit-notify",
        "ifconfig-noexec",
        "route-noexec",
        "redirect-gateway def1 bypass-dhcp",
        "block-outside-dns",
        "key-direction 0",
        "tls-client",
        "auth-nocache",
        "pull",
        "script-security 0",
        "script-security 1",
        "auth-user-pass",
        "peer-fingerprint AD:B0:95:D8:09:C8:36:45:12:A9:89:C8:90:09:CB:13",
        "ns-cert-type server",
        "dev tap",
        "dev null",
        "proto udp6",
        "proto tcp4-client",
        "http-proxy 127.0.0.1 3128",
        "http-proxy 127.0.0.1 3128 auto-nct",
        "http-proxy 127.0.0.1 3128 \"\" basic",
        "socks-proxy 127.0.0.1 1080",
        "setenv CLIENT_CERT 0",
        "setenv UV_PLATFORM linux",
        "setenv opt block-outside-dns",
        "setenv-safe LD_PRELOAD value",
        "remote vpn.example.net 1194 # up /srv/payload",
        "remote vpn.example.net 1194 ;up /srv/payload",
        "setenv UV_NOTE 'up \\x' ",
    };
    for (const char *line : ordinaryLines)
        QTest::newRow(line) << QString::fromLatin1(line);
}

void OvpnConfigCheckTest::allowed()
{
    QFETCH(QString, text);
    QCOMPARE(OvpnConfigCheck::check(text).refusal, QString());
}

void OvpnConfigCheckTest::refused_data()
{
    QTest::addColumn<QString>("text");
    // What the refusal must say: the option in parentheses, or the line.
    QTest::addColumn<QString>("mention");

    const char *const alwaysRefused[] = {
        "up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "tls-crypt-v2-verify",
        "auth-user-pass-verify", "client-connect", "client-disconnect", "client-crresponse", "learn-address",
        "iproute", "win-sys", "plugin", "engine", "providers", "pkcs11-providers", "pkcs11-id",
        "pkcs11-id-management", "show-pkcs11-ids", "config", "cd", "chroot", "log", "log-append", "writepid",
        "status", "tmp-dir", "replay-persist", "ifconfig-pool-persist", "client-config-dir", "tls-export-cert",
        "capath", "genkey", "dev-node", "cryptoapicert", "daemon", "inetd", "syslog", "management",
        "management-client", "management-client-auth", "management-client-group", "management-client-pf",
        "management-client-user", "management-external-cert", "management-external-key",
        "management-forget-disconnect", "management-hold", "management-log-cache", "management-query-passwords",
        "management-query-proxy", "management-query-remote", "management-signal", "management-up-down", "echo",
        // A file as their first argument:
        "ca", "cert", "key", "dh", "extra-certs", "pkcs12", "secret", "crl-verify", "tls-auth", "tls-crypt",
        "tls-crypt-v2", "auth-gen-token-secret", "auth-user-pass", "http-proxy-user-pass", "askpass"};
    for (const char *option : alwaysRefused) {
        const QString name = QString::fromLatin1(option);
        QTest::addRow("%s", option) << name + u' ' + payload << u'(' + name + u')';
    }

    const QString up = QStringLiteral("(up)");
    QTest::newRow("with --") << QStringLiteral("--up %1").arg(payload) << up;
    QTest::newRow("double-quoted name") << QStringLiteral("\"up\" %1").arg(payload) << up;
    QTest::newRow("single-quoted name") << QStringLiteral("'up' %1").arg(payload) << up;
    QTest::newRow("quoted name run into its argument") << QStringLiteral("\"up\"%1").arg(payload) << up;
    QTest::newRow("escaped blank before the name") << QStringLiteral("\\ up %1").arg(payload) << up;
    QTest::newRow("tab indent and CRLF") << QStringLiteral("client\r\n\t up\r\n") << up;
    QTest::newRow("after comment lines") << QStringLiteral("# note\n; up\nup %1\n").arg(payload) << up;
    QTest::newRow("after a byte order mark") << QChar(0xFEFF) + QStringLiteral("up %1").arg(payload) << up;
    QTest::newRow("inside a connection block")
        << QStringLiteral("<connection>\nremote a.example.net\nup %1\n</connection>\n").arg(payload) << up;
    QTest::newRow("as an inline block") << QStringLiteral("--<up>\n%1\n</up>\n").arg(payload) << up;
    QTest::newRow("through setenv opt") << QStringLiteral("setenv opt up %1").arg(payload) << up;
    QTest::newRow("after a closing tag with trailing text")
        << QStringLiteral("<ca>\ndata\n</ca> %1\nup %1\n").arg(payload) << up;
    QTest::newRow("after a connection block within the main text")
        << QStringLiteral("<connection>\nremote a.example.net\n</connection>\nup %1\n").arg(payload) << up;

    const QString scriptSecurity = QStringLiteral("(script-security)");
    for (const char *level : {"2", "3", "02"})
        QTest::addRow("script-security %s", level) << QStringLiteral("script-security %1").arg(level) << scriptSecurity;

    QTest::newRow("http-proxy credentials file")
        << QStringLiteral("http-proxy 127.0.0.1 3128 %1 basic").arg(payload) << QStringLiteral("(http-proxy)");
    QTest::newRow("socks-proxy credentials file")
        << QStringLiteral("socks-proxy 127.0.0.1 1080 %1").arg(payload) << QStringLiteral("(socks-proxy)");
    QTest::newRow("port-share folder")
        << QStringLiteral("port-share 127.0.0.1 443 %1").arg(payload) << QStringLiteral("(port-share)");
    QTest::newRow("askpass inline") << QStringLiteral("<askpass>\n%1\n</askpass>\n").arg(payload)
                                    << QStringLiteral("(askpass)");
    QTest::newRow("inline credentials of the profile's own")
        << QStringLiteral("<auth-user-pass>\nuser\n%1\n</auth-user-pass>\n").arg(payload)
        << QStringLiteral("(auth-user-pass)");
    // Not a way to run code, but not one of a provider's options either:
    // OpenVPN truncates, writes and deletes the file it names.
    QTest::newRow("memstats") << QStringLiteral("client\nmemstats %1\n").arg(payload) << QStringLiteral("(memstats)");
    QTest::newRow("a device path") << QStringLiteral("dev %1").arg(payload) << QStringLiteral("(dev)");
    // Perhaps another program's persistent device, taken over by root.
    QTest::newRow("a numbered device") << QStringLiteral("dev tun5") << QStringLiteral("(dev)");
    QTest::newRow("a port to listen on") << QStringLiteral("lport 53") << QStringLiteral("(lport)");
    QTest::newRow("a server protocol") << QStringLiteral("proto tcp-server") << QStringLiteral("(proto)");
    // The client reads each line's message after the time stamp.
    QTest::newRow("lines without time stamps") << QStringLiteral("suppress-timestamps")
                                               << QStringLiteral("(suppress-timestamps)");
    QTest::newRow("an interactive retry") << QStringLiteral("auth-retry interact") << QStringLiteral("(auth-retry)");
    QTest::newRow("a script modifier") << QStringLiteral("up-delay") << QStringLiteral("(up-delay)");
    QTest::newRow("a server's option") << QStringLiteral("dh %1").arg(payload) << QStringLiteral("(dh)");
    QTest::newRow("an unknown option") << QStringLiteral("frobnicate %1").arg(payload) << QStringLiteral("(frobnicate)");
    QTest::newRow("an unknown option through setenv opt")
        << QStringLiteral("setenv opt frobnicate %1").arg(payload) << QStringLiteral("(frobnicate)");
    // The name came from the server: only a plain option name is repeated.
    QTest::newRow("a name that is no plain option name")
        << QStringLiteral("Initialization-Sequence-Completed %1").arg(payload)
        << QStringLiteral("(an option of an unknown name)");
    QTest::newRow("an unknown inline block") << QStringLiteral("<frobnicate>\n%1\n</frobnicate>\n").arg(payload)
                                             << QStringLiteral("(frobnicate)");
    QTest::newRow("an inline block of an option that takes no data")
        << QStringLiteral("<remote>\n%1\n</remote>\n").arg(payload) << QStringLiteral("(remote)");
    QTest::newRow("empty") << QString() << QStringLiteral("it is empty");
    QTest::newRow("only comments and blank lines") << QStringLiteral("# client\n\n  ; remote x\n")
                                                   << QStringLiteral("it is empty");
    QTest::newRow("setenv of a loader variable")
        << QStringLiteral("setenv LD_PRELOAD %1").arg(payload) << QStringLiteral("(setenv)");

    QTest::newRow("unterminated inline block")
        << QStringLiteral("client\n<ca>\n-----BEGIN CERTIFICATE-----\n") << QStringLiteral("line 2 ");
    QTest::newRow("block closed by another tag") << QStringLiteral("<ca>\ndata\n</cert>\n")
                                                 << QStringLiteral("line 1 ");
    QTest::newRow("unterminated block inside a connection block")
        << QStringLiteral("<connection>\n<ca>\n</connection>\n") << QStringLiteral("line 2 ");
    QTest::newRow("unclosed double quote") << QStringLiteral("remote \"%1 1194").arg(payload)
                                           << QStringLiteral("line 1 ");
    QTest::newRow("unclosed single quote") << QStringLiteral("client\nremote '%1").arg(payload)
                                           << QStringLiteral("line 2 ");
    QTest::newRow("backslash before a letter") << QStringLiteral("remote %1\\x").arg(payload)
                                               << QStringLiteral("line 1 ");
    QTest::newRow("backslash ending the text") << QStringLiteral("client\nremote %1\\").arg(payload)
                                               << QStringLiteral("line 2 ");
    // OpenVPN reads this body line in two pieces, the second one a closing tag.
    QTest::newRow("line too long to be read whole")
        << QStringLiteral("<ca>\n%1</ca>\nup %2\n</ca>\n").arg(QString(255, u'a'), payload)
        << QStringLiteral("line 2 ");
    QTest::newRow("null character") << QStringLiteral("remote vpn.example.net") + QChar(0) + u' ' + payload
                                    << QStringLiteral("line 1 ");
}

void OvpnConfigCheckTest::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, mention);
    const QString refusal = OvpnConfigCheck::check(text).refusal;
    QVERIFY2(refusal.startsWith(QStringLiteral("This server's configuration was refused: ")), qPrintable(refusal));
    QVERIFY2(refusal.contains(mention), qPrintable(refusal));
    QVERIFY2(!refusal.contains(payload), qPrintable(refusal));
}

void OvpnConfigCheckTest::verbosity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("verbosity");

    QTest::newRow("none: OpenVPN's default") << QStringLiteral("client\n") << 1;
    QTest::newRow("the provider's choice") << QStringLiteral("client\nverb 3\n") << 3;
    QTest::newRow("the keys' level, reported as it is") << QStringLiteral("verb 9\n") << 9;
    QTest::newRow("the last one counts") << QStringLiteral("verb 9\nclient\nverb 2\n") << 2;
    QTest::newRow("through setenv opt") << QStringLiteral("verb 1\nsetenv opt verb 7\n") << 7;
    QTest::newRow("inside a connection block") << QStringLiteral("<connection>\nverb 6\n</connection>\n") << 6;
    QTest::newRow("not a number: OpenVPN reads 0") << QStringLiteral("verb high\n") << 0;
}

// The level OpenVPN would run at without the client's cap (which the launch
// applies, see tst_openvpnlaunch).
void OvpnConfigCheckTest::verbosity()
{
    QFETCH(QString, text);
    QFETCH(int, verbosity);
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(text);
    QCOMPARE(verdict.refusal, QString());
    QCOMPARE(verdict.verbosity, verbosity);
}

QTEST_MAIN(OvpnConfigCheckTest)
#include "tst_ovpnconfigcheck.moc"
