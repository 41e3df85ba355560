/*
 * Fills one OpenVPN configuration template with the server's address and port, the lines for the
 * credentials and the authority's certificate.
 */
#include "vpnclientconfig.h"

QString vpnClientConfiguration(const QString &serverAddress, quint16 port, const QByteArray &caCertificatePem,
                               bool linuxDesktop)
{
    QString ca = QString::fromLatin1(caCertificatePem);
    // Without a final line break, </ca> would end up on the certificate's last line instead of on
    // its own.
    if (!ca.endsWith(u'\n'))
        ca += u'\n';
    // OpenVPN runs the up and down scripts only from script-security 2 on, so these lines belong
    // together.
    const QString credentials = linuxDesktop ? QStringLiteral("auth-user-pass creds.txt\n"
                                                              "script-security 2\n"
                                                              "up /etc/openvpn/update-resolv-conf\n"
                                                              "down /etc/openvpn/update-resolv-conf\n")
                                             : QStringLiteral("auth-user-pass\n");
    // The single arg() call replaces all four markers in one pass, so a "%1" inside an inserted
    // text would stay as it is.
    return QStringLiteral("client\n"
                          "dev tun\n"
                          "proto udp\n"
                          "remote %1 %2\n"
                          "resolv-retry infinite\n"
                          "nobind\n"
                          "persist-key\n"
                          "persist-tun\n"
                          "%3"
                          "remote-cert-tls server\n"
                          // Tells the server at once when the client stops, so that
                          // the service's count of online devices drops with it.
                          "explicit-exit-notify 1\n"
                          "verb 3\n"
                          "<ca>\n%4</ca>\n")
        .arg(serverAddress, QString::number(port), credentials, ca);
}
