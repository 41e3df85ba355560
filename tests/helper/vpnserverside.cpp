#include "vpnserverside.h"

#include "providerrequests.h"
#include "scriptedhttpserver.h"
#include "tlsidentity.h"
#include "tunclientprofile.h"

#include <QFile>
#include <QNetworkRequest>

namespace {

const QByteArray sitePage = "You reached the site behind the VPN server.\n";

} // namespace

VpnServerSide::VpnServerSide() = default;
VpnServerSide::~VpnServerSide() = default;

bool VpnServerSide::start(const QList<QStringList> &pushes, QString *error)
{
    if (!m_network.create(error))
        return false;
    // The simulation's authority vouches for loopback addresses alone; the
    // client's profile checks the server's certificate, not its address.
    const std::optional<TlsIdentity> identity = prepareTlsIdentity(
        m_tlsFolder.path(), QStringLiteral("test-vpn-server"), {QHostAddress(QHostAddress::LocalHost)}, error);
    if (!identity)
        return false;
    QFile ca(identity->caCertificatePath);
    if (!ca.open(QIODevice::ReadOnly)) {
        *error = ca.errorString();
        return false;
    }
    m_caPem = QString::fromLatin1(ca.readAll());
    // The servers' tun devices get no IPv6 of their own: the router
    // solicitation each would send through the tunnel is traffic no test
    // asked for, and an idle tunnel is to be idle.
    if (!m_network.run(TestNetwork::Side::Server, QStringLiteral("sysctl"),
                       {QStringLiteral("-qw"), QStringLiteral("net.ipv6.conf.default.disable_ipv6=1")}, error))
        return false;
    const QString serverSide = m_network.networkPath(TestNetwork::Side::Server);
    for (int index = 0; index < pushes.size() && index < TestNetwork::serverAddressCount; ++index) {
        if (!m_servers[index].start(*identity, TestNetwork::serverAddress(index).toString(),
                                    QStringLiteral("10.%1.0.0").arg(110 + index), QStringLiteral("subnet"), {},
                                    pushes[index], error, serverSide))
            return false;
    }
    return m_network.runInside(
        TestNetwork::Side::Server,
        [this] {
            m_site = std::make_unique<ScriptedHttpServer>(std::nullopt, TestNetwork::siteAddress());
            m_site->answerWith(ScriptedHttpServer::Answer{200, "text/plain", sitePage});
            return m_site->port() != 0;
        },
        error);
}

QString VpnServerSide::clientProfile(int index) const
{
    return tunClientProfile(TestNetwork::serverAddress(index).toString(), 1194, m_caPem);
}

bool VpnServerSide::siteAnswers()
{
    QNetworkRequest request(
        QUrl(QStringLiteral("http://%1:%2/").arg(TestNetwork::siteAddress().toString()).arg(m_site->port())));
    request.setTransferTimeout(5000);
    const Reply reply = fetch(request);
    return reply.error == QNetworkReply::NoError && reply.body == sitePage;
}

quint16 VpnServerSide::sitePort() const
{
    return m_site->port();
}
