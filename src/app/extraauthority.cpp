#include "extraauthority.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtDebug>

void trustExtraCertificateAuthority(const QString &path)
{
    if (path.isEmpty())
        return;
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(path, QSsl::Pem);
    if (authorities.isEmpty()) {
        qWarning().noquote() << "TAVRINVPN_EXTRA_CA: no certificate found in" << path;
        return;
    }
    // Setting authorities ends Qt's on-demand loading of the system's, so the
    // system's are named too.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    qInfo().noquote() << "Also trusting the certificate authorities of" << path;
}
