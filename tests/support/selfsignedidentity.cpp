/*
 * Has the openssl program write a certificate and key as PEM files, then loads both back into Qt's
 * types. The files stay in the caller's folder, and a second call there uses the same two paths.
 */
#include "selfsignedidentity.h"

#include <QDir>
#include <QFile>
#include <QProcess>

QSslConfiguration SelfSignedIdentity::serverConfiguration() const
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    return tls;
}

std::optional<SelfSignedIdentity> makeSelfSignedIdentity(const QString &folder, const QString &names, QString *error)
{
    const QString certificatePath = QDir(folder).filePath(QStringLiteral("certificate.pem"));
    const QString keyPath = QDir(folder).filePath(QStringLiteral("key.pem"));
    const QString commonName = names.section(u',', 0, 0).section(u':', 1);
    QProcess openssl;
    // The key is written unencrypted (-nodes), so it loads below without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
                   "-subj", "/CN=" + commonName, "-addext", "subjectAltName=" + names, "-keyout", keyPath, "-out",
                   certificatePath});
    // The wait also fails when the program cannot be started or takes over 30 seconds.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return std::nullopt;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
    QFile keyFile(keyPath);
    // A file that cannot be opened or holds no EC key ends as a null key, caught below.
    const QSslKey key = keyFile.open(QIODevice::ReadOnly) ? QSslKey(&keyFile, QSsl::Ec) : QSslKey();
    if (certificates.size() != 1 || key.isNull()) {
        *error = QStringLiteral("openssl wrote no usable certificate and key");
        return std::nullopt;
    }
    return SelfSignedIdentity{certificates.first(), key};
}
