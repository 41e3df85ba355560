#include "requestaddress.h"

#include <QHostAddress>

namespace RequestAddress {

Verdict check(const QUrl &url)
{
    const bool http = url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if (!url.isValid() || url.host().isEmpty() || !(http || isSecure(url)))
        return Verdict::NotHttp;
    if (http && !isLoopback(url))
        return Verdict::PlainHttpOffLoopback;
    return Verdict::Sendable;
}

// QUrl has already turned every spelling of an IPv4 address (127.1,
// 0x7f.0.0.1, ...) into its dotted form; a name other than "localhost" is
// never taken for this machine, whatever it would resolve to.
bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool isSecure(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

quint16 port(const QUrl &url)
{
    return quint16(url.port(isSecure(url) ? 443 : 80));
}

QByteArray authority(const QUrl &url, bool alwaysWithPort)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (alwaysWithPort || url.port() != -1)
        host += ':' + QByteArray::number(port(url));
    return host;
}

} // namespace RequestAddress
