/*
 * Makes the certificates of the simulation's servers by running `openssl req` and reading the
 * resulting files back through Qt. prepareTlsIdentity() first secures the folder, then has
 * ensureCertificateAuthority() keep or replace the authority, and only then issues the server
 * certificate, which is signed with the authority's key. The PEM files in the folder are the only
 * state kept between runs. A failing step puts its reason in `error` and ends the preparation.
 */
#include "tlsidentity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>

namespace {

// Applies to the start and to the finish separately, so one call can block for up to a minute.
constexpr int opensslTimeoutMs = 30000;

// Elliptic-curve keys: quick to make, and accepted by Qt and OpenVPN alike.
const QStringList newKeyArguments = {
    QStringLiteral("-newkey"), QStringLiteral("ec"),
    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
    QStringLiteral("-nodes"),
};

// Runs openssl and blocks until it ends. Only a normal exit with code 0 counts as success;
// otherwise the message names the subcommand, the first argument, so `arguments` must not be
// empty.
bool runOpenssl(const QStringList &arguments, QString *error)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::SeparateChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(opensslTimeoutMs)) {
        *error = QStringLiteral("cannot run openssl: %1").arg(openssl.errorString());
        return false;
    }
    // Gives openssl an end of file on its standard input, so it cannot sit waiting for input
    // there.
    openssl.closeWriteChannel();
    // The exit status and code mean something only once the process has finished, so the wait
    // comes first. After a timeout, QProcess's destructor kills the process.
    if (!openssl.waitForFinished(opensslTimeoutMs) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.first(), QString::fromLocal8Bit(openssl.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// A missing or unreadable file gives a null certificate, which usable() and prepareTlsIdentity()
// test for.
QSslCertificate loadCertificate(const QString &path)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    return certificates.isEmpty() ? QSslCertificate() : certificates.first();
}

// Reads elliptic-curve keys only, matching newKeyArguments; a key of another kind comes back null,
// like a missing file.
QSslKey loadKey(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QSslKey(file.readAll(), QSsl::Ec, QSsl::Pem) : QSslKey();
}

// Leaves a day's margin, so the authority does not run out soon after a start: one with 20 hours
// left is replaced, one with three days left is kept.
bool usable(const QSslCertificate &certificate)
{
    return !certificate.isNull() && certificate.expiryDate() > QDateTime::currentDateTimeUtc().addDays(1);
}

// An authority made before its names were constrained to loopback is made anew.
bool constrainedToLoopback(const QSslCertificate &authority)
{
    // The certificate's text form lists its permitted names, so the DNS entry of nameConstraints
    // can be found there.
    return authority.toText().contains(QLatin1StringView("DNS:localhost"));
}

bool ensureCertificateAuthority(const QDir &folder, QString *error)
{
    const QString certificatePath = folder.filePath(QStringLiteral("ca.pem"));
    const QString keyPath = folder.filePath(QStringLiteral("ca-key.pem"));
    const QSslCertificate existing = loadCertificate(certificatePath);
    // The authority is kept only if certificate and key both load and the certificate passes both
    // checks. Otherwise both files are overwritten, and clients have to trust the new ca.pem.
    if (usable(existing) && constrainedToLoopback(existing) && !loadKey(keyPath).isNull())
        return true;
    return runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKeyArguments + QStringList{
                          QStringLiteral("-keyout"), keyPath,
                          QStringLiteral("-out"), certificatePath,
                          QStringLiteral("-days"), QStringLiteral("365"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=TavrinVPN provider simulation CA"),
                          QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                          QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                          // A client that trusts this throwaway authority trusts it
                          // for loopback addresses and the name localhost only, never
                          // for a real host: without a DNS subtree every name would pass.
                          QStringLiteral("-addext"),
                          QStringLiteral("nameConstraints=critical,permitted;IP:127.0.0.0/255.0.0.0,"
                                         "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,"
                                         "permitted;DNS:localhost"),
                      },
                      error);
}

} // namespace

std::optional<TlsIdentity> prepareTlsIdentity(const QString &folderPath, const QString &name,
                                              const QList<QHostAddress> &addresses, QString *error)
{
    const QDir folder(folderPath);
    // Comes before any key is written, since the keys are stored unencrypted (-nodes) and the
    // folder's permissions protect them. mkpath() also succeeds for an existing folder, whose
    // permissions are then set again.
    if (!QDir().mkpath(folderPath)
        || !QFile::setPermissions(folderPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("cannot make the owner-only folder %1").arg(folderPath);
        return std::nullopt;
    }
    if (!ensureCertificateAuthority(folder, error))
        return std::nullopt;

    QStringList alternativeNames;
    for (const QHostAddress &address : addresses)
        alternativeNames.append(QStringLiteral("IP:") + address.toString());
    const QString certificatePath = folder.filePath(name + QStringLiteral(".pem"));
    const QString keyPath = folder.filePath(name + QStringLiteral("-key.pem"));
    // With -CA and -CAkey, -x509 issues a certificate signed by the authority instead of a
    // self-signed one. The files are named after `name`, so "flag-server" replaces its own earlier
    // pair, and two servers need different names.
    const bool issued = runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKeyArguments + QStringList{
                                       QStringLiteral("-keyout"), keyPath,
                                       QStringLiteral("-out"), certificatePath,
                                       QStringLiteral("-days"), QStringLiteral("30"),
                                       // Not a host name: OpenSSL would hold a name-like common name
                                       // to the authority's DNS subtree, and the addresses are the names.
                                       QStringLiteral("-subj"), QStringLiteral("/CN=TavrinVPN provider simulation ") + name,
                                       QStringLiteral("-CA"), folder.filePath(QStringLiteral("ca.pem")),
                                       QStringLiteral("-CAkey"), folder.filePath(QStringLiteral("ca-key.pem")),
                                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + alternativeNames.join(u','),
                                       QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:FALSE"),
                                       // OpenVPN's "remote-cert-tls server" wants a key usage as well as
                                       // the extended one.
                                       QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,digitalSignature,keyAgreement"),
                                       QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=serverAuth"),
                                   },
                                   error);
    if (!issued)
        return std::nullopt;

    TlsIdentity identity{folder.filePath(QStringLiteral("ca.pem")), certificatePath, keyPath,
                         loadCertificate(certificatePath), loadKey(keyPath)};
    // Catches files that Qt cannot read although openssl reported success.
    if (identity.certificate.isNull() || identity.privateKey.isNull()) {
        *error = QStringLiteral("openssl wrote a certificate or key that cannot be read: %1").arg(certificatePath);
        return std::nullopt;
    }
    return identity;
}
