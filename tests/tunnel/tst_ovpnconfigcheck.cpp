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
    void takenOut_data();
    void takenOut();
    void incomplete_data();
    void incomplete();
    void largeProfiles_data();
    void largeProfiles();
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
        "http-proxy 127.0.0.1 3128 \"\" basic",
        "socks-proxy 127.0.0.1 1080",
        "setenv CLIENT_CERT 0",
        "setenv UV_PLATFORM linux",
        "setenv opt tls-exit",
        "ignore-unknown-option block-outside-dns register-dns",
        "setenv-safe LD_PRELOAD value",
        "remote vpn.example.net 1194 # up /srv/payload",
        "remote vpn.example.net 1194 ;up /srv/payload",
        "setenv UV_NOTE 'up \\x' ",
        // Harmless options of routers' and server tools' exports.
        "comp-noadapt",
        "tls-exit",
        "lport 0",
        "remote vpn.example.net 443 tcp4-client",
        "mark 7",
        "bind-dev eth0",
        "ifconfig 10.8.0.2 10.8.0.1",
        "client-nat snat 10.8.0.2 255.255.255.255 192.0.2.2",
        "nice 0",
        "session-timeout 3600",
        "down-pre",
        "up-restart",
        "up-delay",
        "route-delay 2",
        "max-routes 100",
        "mute-replay-warnings",
        "ifconfig-nowarn",
        "http-proxy-retry",
        "tcp-nodelay",
        "verify-x509-name \"C=US, ST=CA, O=Example, CN=vpn.example.net\" subject",
        "tls-version-min 1.2 or-highest",
    };
    for (const char *line : ordinaryLines)
        QTest::newRow(line) << QString::fromLatin1(line);
}

void OvpnConfigCheckTest::allowed()
{
    QFETCH(QString, text);
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(text);
    QCOMPARE(verdict.refusal, QString());
    QCOMPARE(verdict.runnable, text);
    QCOMPARE(verdict.takenOut, QStringList());
}

void OvpnConfigCheckTest::refused_data()
{
    QTest::addColumn<QString>("text");
    // What the refusal must say: the option in parentheses, or the line.
    QTest::addColumn<QString>("mention");

    const char *const alwaysRefused[] = {
        "up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "tls-crypt-v2-verify",
        "auth-user-pass-verify", "client-connect", "client-disconnect", "client-crresponse", "learn-address",
        "iproute", "plugin", "engine", "providers", "pkcs11-providers", "pkcs11-id",
        "pkcs11-id-management", "show-pkcs11-ids", "config", "cd", "chroot", "log", "log-append", "writepid",
        "status", "tmp-dir", "replay-persist", "ifconfig-pool-persist", "client-config-dir", "tls-export-cert",
        "capath", "genkey", "dev-node", "cryptoapicert", "daemon", "inetd", "syslog", "management",
        "management-client", "management-client-auth", "management-client-group", "management-client-pf",
        "management-client-user", "management-external-cert", "management-external-key",
        "management-forget-disconnect", "management-hold", "management-log-cache", "management-query-passwords",
        "management-query-proxy", "management-query-remote", "management-signal", "management-up-down", "echo",
        "remap-usr1", "static-challenge", "gremlin", "mktun", "tls-server", "server", "push",
        // A file as their first argument, of options no client profile carries inline:
        "dh", "secret", "auth-gen-token-secret", "askpass"};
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

    // Any script other than the desktop's DNS scripts, or one of them given
    // more words than OpenVPN reads.
    QTest::newRow("another script") << QStringLiteral("up /etc/openvpn/up.sh") << up;
    QTest::newRow("a DNS script's name inside another path")
        << QStringLiteral("down /etc/openvpn/update-resolv-conf.d/run") << QStringLiteral("(down)");
    QTest::newRow("a DNS script with an extra word")
        << QStringLiteral("up /etc/openvpn/update-resolv-conf %1").arg(payload) << up;
    QTest::newRow("a DNS script in an inline block")
        << QStringLiteral("<up>\n/etc/openvpn/update-resolv-conf\n</up>\n") << up;
    QTest::newRow("http-proxy credentials file")
        << QStringLiteral("http-proxy 127.0.0.1 3128 %1 basic").arg(payload) << QStringLiteral("(http-proxy)");
    QTest::newRow("socks-proxy credentials file")
        << QStringLiteral("socks-proxy 127.0.0.1 1080 %1").arg(payload) << QStringLiteral("(socks-proxy)");
    QTest::newRow("port-share folder")
        << QStringLiteral("port-share 127.0.0.1 443 %1").arg(payload) << QStringLiteral("(port-share)");
    QTest::newRow("askpass inline") << QStringLiteral("<askpass>\n%1\n</askpass>\n").arg(payload)
                                    << QStringLiteral("(askpass)");
    // Not a way to run code, but not one of a provider's options either:
    // OpenVPN truncates, writes and deletes the file it names.
    QTest::newRow("memstats") << QStringLiteral("client\nmemstats %1\n").arg(payload) << QStringLiteral("(memstats)");
    QTest::newRow("a device path") << QStringLiteral("dev %1").arg(payload) << QStringLiteral("(dev)");
    // Perhaps another program's device, taken over by root.
    QTest::newRow("a device of another type") << QStringLiteral("dev eth0") << QStringLiteral("(dev)");
    QTest::newRow("a named tun device") << QStringLiteral("dev tun-office") << QStringLiteral("(dev)");
    QTest::newRow("an old key method") << QStringLiteral("key-method 1") << QStringLiteral("(key-method)");
    QTest::newRow("a server protocol") << QStringLiteral("proto tcp-server") << QStringLiteral("(proto)");
    // OpenVPN would listen there as root, for anyone on this computer.
    for (const char *protocol : {"tcp-server", "tcp4-server", "tcp6-server"})
        QTest::addRow("a server's own %s", protocol)
            << QStringLiteral("remote 127.0.0.1 5000 %1\nlport 0\n").arg(QLatin1StringView(protocol))
            << QStringLiteral("(remote)");
    QTest::newRow("a server protocol in a connection block")
        << QStringLiteral("<connection>\nremote 127.0.0.1 5000 tcp-server\n</connection>\n") << QStringLiteral("(remote)");
    QTest::newRow("a server protocol through setenv opt")
        << QStringLiteral("setenv opt remote 127.0.0.1 5000 tcp-server\n") << QStringLiteral("(remote)");
    QTest::newRow("a word after the server's protocol")
        << QStringLiteral("remote 127.0.0.1 5000 udp %1\n").arg(payload) << QStringLiteral("(remote)");
    // A port of the profile's choosing, taken as root.
    QTest::newRow("a local port") << QStringLiteral("lport 53") << QStringLiteral("(lport)");
    QTest::newRow("a bound local end") << QStringLiteral("port 53\nbind") << QStringLiteral("(bind)");
    QTest::newRow("a local address") << QStringLiteral("local 127.0.0.1") << QStringLiteral("(local)");
    // A person would be asked for the proxy's credentials.
    for (const char *asking : {"auto", "auto-nct"})
        QTest::addRow("proxy credentials %s", asking)
            << QStringLiteral("http-proxy 127.0.0.1 3128 %1").arg(QLatin1StringView(asking)) << QStringLiteral("(http-proxy)");
    // The client reads each line's message after the time stamp.
    QTest::newRow("lines without time stamps") << QStringLiteral("suppress-timestamps")
                                               << QStringLiteral("(suppress-timestamps)");
    QTest::newRow("an interactive retry") << QStringLiteral("auth-retry interact") << QStringLiteral("(auth-retry)");
    QTest::newRow("a key file's direction in a connection block, which cannot keep it")
        << QStringLiteral("<tls-auth>\nkey\n</tls-auth>\n<connection>\nremote a.example.net\ntls-auth ta.key 1\n"
                          "</connection>\n")
        << QStringLiteral("(tls-auth)");
    QTest::newRow("a key direction OpenVPN does not know, beside the inline key")
        << QStringLiteral("tls-auth ta.key 2\n<tls-auth>\nkey\n</tls-auth>\n") << QStringLiteral("(tls-auth)");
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
    QTest::newRow("nothing but options taken out") << QStringLiteral("block-outside-dns\nuser nobody\n")
                                                   << QStringLiteral("it holds nothing but options this app takes out");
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

void OvpnConfigCheckTest::takenOut_data()
{
    QTest::addColumn<QString>("text");
    // What OpenVPN gets: the lines taken out left blank, so that its line
    // numbers are still the profile's.
    QTest::addColumn<QString>("runnable");
    QTest::addColumn<QStringList>("options"); // named in the console lines, in order, each once

    QTest::newRow("the resolvconf script of Linux desktop profiles")
        << QStringLiteral("client\nscript-security 2\nup /etc/openvpn/update-resolv-conf\n"
                          "down /etc/openvpn/update-resolv-conf\nremote vpn.example.net\n")
        << QStringLiteral("client\n\n\n\nremote vpn.example.net\n")
        << QStringList{"script-security", "up", "down"};
    QTest::newRow("update-systemd-resolved with its search path, quoted and with --")
        << QStringLiteral("client\n--script-security 3\nsetenv PATH /usr/local/sbin:/usr/sbin:/usr/bin\n"
                          "\"up\" '/etc/openvpn/scripts/update-systemd-resolved'\nup-restart\n"
                          "down \"/etc/openvpn/scripts/update-systemd-resolved.sh\"\ndown-pre\n")
        << QStringLiteral("client\n\n\n\nup-restart\n\ndown-pre\n")
        << QStringList{"script-security", "setenv", "up", "down"};
    QTest::newRow("a credentials file of the profile's own")
        << QStringLiteral("client\nauth-user-pass /etc/openvpn/%1\n").arg(QStringLiteral("creds.txt"))
        << QStringLiteral("client\n\n") << QStringList{"auth-user-pass"};
    QTest::newRow("inline credentials of the profile's own")
        << QStringLiteral("client\n<auth-user-pass>\nuser\n%1\n</auth-user-pass>\nnobind\n").arg(payload)
        << QStringLiteral("client\n\n\n\n\nnobind\n") << QStringList{"auth-user-pass"};
    QTest::newRow("privileges dropped after the start")
        << QStringLiteral("client\nuser nobody\ngroup nogroup\npersist-tun\n")
        << QStringLiteral("client\n\n\npersist-tun\n") << QStringList{"user", "group"};
    QTest::newRow("Windows-only options, also through setenv opt and in a connection block")
        << QStringLiteral("client\nblock-outside-dns\nsetenv opt register-dns\nroute-method exe\n"
                          "<connection>\nremote a.example.net\nip-win32 dynamic\n</connection>\n")
        << QStringLiteral("client\n\n\n\n<connection>\nremote a.example.net\n\n</connection>\n")
        << QStringList{"block-outside-dns", "register-dns", "route-method", "ip-win32"};
    QTest::newRow("a file beside its inline block, before and after it")
        << QStringLiteral("ca ca.crt\n<ca>\ndata\n</ca>\ncert client.crt\n<cert>\ndata\n</cert>\n")
        << QStringLiteral("\n<ca>\ndata\n</ca>\n\n<cert>\ndata\n</cert>\n") << QStringList{"ca", "cert"};
    QTest::newRow("a key file's direction stays")
        << QStringLiteral("<tls-auth>\nkey\n</tls-auth>\ntls-auth ta.key 1\n")
        << QStringLiteral("<tls-auth>\nkey\n</tls-auth>\nkey-direction 1\n") << QStringList{"tls-auth"};
    QTest::newRow("options OpenVPN 2.6 no longer has")
        << QStringLiteral("client\nncp-disable\ncipher AES-256-CBC\nkeysize 256\nkey-method 2\n")
        << QStringLiteral("client\n\ncipher AES-256-CBC\n\n\n") << QStringList{"ncp-disable", "keysize", "key-method"};
    QTest::newRow("a numbered device becomes a new one of its type")
        << QStringLiteral("client\ndev tun0\n<connection>\nremote a.example.net\n</connection>\n--dev tap3\n")
        << QStringLiteral("client\ndev tun\n<connection>\nremote a.example.net\n</connection>\ndev tap\n")
        << QStringList{"dev"};
    QTest::newRow("Windows line ends") << QStringLiteral("client\r\nblock-outside-dns\r\nnobind\r\n")
                                       << QStringLiteral("client\r\n\nnobind\r\n")
                                       << QStringList{"block-outside-dns"};
}

void OvpnConfigCheckTest::takenOut()
{
    QFETCH(QString, text);
    QFETCH(QString, runnable);
    QFETCH(QStringList, options);

    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(text);
    QCOMPARE(verdict.refusal, QString());
    QCOMPARE(verdict.runnable, runnable);
    QCOMPARE(verdict.takenOut.size(), options.size());
    for (qsizetype index = 0; index < options.size(); ++index) {
        const QString &line = verdict.takenOut[index];
        QVERIFY2(line.startsWith(QStringLiteral("Taken out of the server's configuration: %1 (").arg(options[index])),
                 qPrintable(line));
        QVERIFY2(!line.contains(u'/') && !line.contains(payload), qPrintable(line)); // no argument repeated
    }
    // What OpenVPN gets passes as it is.
    const OvpnConfigCheck::Verdict again = OvpnConfigCheck::check(verdict.runnable);
    QCOMPARE(again.refusal, QString());
    QCOMPARE(again.runnable, verdict.runnable);
    QVERIFY(again.takenOut.isEmpty());
}

void OvpnConfigCheckTest::incomplete_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("option");

    QTest::newRow("OpenVPN's sample client")
        << QStringLiteral("client\nremote my-server-1 1194\nca ca.crt\ncert client.crt\nkey client.key\n"
                          "tls-auth ta.key 1\n")
        << QStringLiteral("ca");
    QTest::newRow("one file among inline blocks")
        << QStringLiteral("<ca>\ndata\n</ca>\ncert client.crt\n<key>\ndata\n</key>\n") << QStringLiteral("cert");
    QTest::newRow("a key file beside another key's block")
        << QStringLiteral("<tls-crypt>\nkey\n</tls-crypt>\ntls-auth ta.key 1\n") << QStringLiteral("tls-auth");
    for (const char *option : {"extra-certs", "pkcs12", "crl-verify", "tls-crypt", "tls-crypt-v2", "http-proxy-user-pass"})
        QTest::addRow("%s", option) << QStringLiteral("client\n%1 %2\n").arg(QLatin1StringView(option), payload)
                                    << QString::fromLatin1(option);
}

void OvpnConfigCheckTest::incomplete()
{
    QFETCH(QString, text);
    QFETCH(QString, option);
    QCOMPARE(OvpnConfigCheck::check(text).refusal,
             QStringLiteral("This server's configuration is incomplete: for %1 it names a file where its content "
                            "belongs.")
                 .arg(option));
}

void OvpnConfigCheckTest::largeProfiles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    QTest::addColumn<int>("takenOut");    // console lines

    const QString tooManyServers =
        QStringLiteral("This server's configuration was refused: it names more than the 64 servers this app accepts (remote).");
    const auto servers = [](int count, const QString &form) {
        QString lines;
        for (int server = 0; server < count; ++server)
            lines += form.arg(QStringLiteral("remote 198.51.%1.%2 1194 udp").arg(server / 250).arg(server % 250 + 1));
        return lines;
    };
    const QString top = QStringLiteral("%1\n");
    const QString inBlock = QStringLiteral("<connection>\n%1\n</connection>\n");
    const QString throughSetenv = QStringLiteral("setenv opt %1\n");
    // The configuration names two servers of its own.
    QTest::newRow("64 servers, the most") << clientConfiguration + servers(62, top) << QString() << 0;
    QTest::newRow("64 servers in every form") << servers(22, top) + servers(21, inBlock) + servers(21, throughSetenv)
                                              << QString() << 0;
    QTest::newRow("65 servers") << clientConfiguration + servers(63, top) << tooManyServers << 0;
    QTest::newRow("65 servers in connection blocks") << servers(65, inBlock) << tooManyServers << 0;
    QTest::newRow("65 servers through setenv opt") << servers(65, throughSetenv) << tooManyServers << 0;
    QTest::newRow("65 servers in every form") << servers(22, top) + servers(22, inBlock) + servers(21, throughSetenv)
                                              << tooManyServers << 0;
    QTest::newRow("5,000 servers") << clientConfiguration + servers(5000, top) << tooManyServers << 0;

    // 64 blocks (a server each) of over 8 KiB each.
    QString taken;
    while (taken.size() < 8 * 1024)
        taken += QStringLiteral("block-outside-dns\n");
    const QString blocks = servers(64, QStringLiteral("<connection>\n%1\n") + taken + QStringLiteral("</connection>\n"));
    QTest::newRow("512 KiB of connection blocks, each with lines taken out") << blocks << QString() << 1;

    QString comments;
    while (comments.size() < 512 * 1024)
        comments += QStringLiteral("# up %1\n").arg(payload);
    QTest::newRow("512 KiB of comments, then a script")
        << comments + QStringLiteral("up %1\n").arg(payload)
        << QStringLiteral("This server's configuration was refused: it asks OpenVPN to run a program (up).") << 0;

    QString routes = clientConfiguration;
    for (int route = 0; route < 5000; ++route)
        routes += QStringLiteral("route 10.%1.%2.0 255.255.255.0\n").arg(route / 250).arg(route % 250);
    routes += QStringLiteral("\"up\" %1\n").arg(payload);
    QTest::newRow("a quoted script after 5,000 routes")
        << routes << QStringLiteral("This server's configuration was refused: it asks OpenVPN to run a program (up).") << 0;
}

// Long profiles of many lines get a verdict, never a hang, and a line
// taken out many times is named once.
void OvpnConfigCheckTest::largeProfiles()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QFETCH(int, takenOut);
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(text);
    QCOMPARE(verdict.refusal, refusal);
    QCOMPARE(verdict.takenOut.size(), takenOut);
    if (refusal.isEmpty())
        QCOMPARE(verdict.runnable.size() < text.size(), takenOut > 0);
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
