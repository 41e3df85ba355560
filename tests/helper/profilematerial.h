#pragma once

#include <QString>
#include <QTemporaryDir>

// The keys and certificates that the profiles of tests/helper/providerprofiles
// stand for: each inline block there holds one placeholder line (@CA@,
// @CERT@, @KEY@, @TLS_AUTH@, @TLS_CRYPT@, @TLS_CRYPT_V2@, @EXTRA_CERTS@,
// @CRL_VERIFY@) in place of the provider's own key. Made afresh with openssl
// and openvpn in a temporary folder: an RSA authority (RSA, since profiles
// name RSA TLS ciphers) with its empty revocation list, a client
// certificate, a static key for tls-auth and tls-crypt, and a tls-crypt-v2
// server key with a client key of its own.
class ProfileMaterial
{
public:
    bool make(QString *error);

    // `profile` with every placeholder line replaced by the material's text.
    QString filledIn(const QString &profile) const;

    // Issues a server certificate for `subject` (OpenSSL's "/CN=..." form)
    // under the authority, with every key usage a profile may ask of its
    // server (remote-cert-tls, ns-cert-type, remote-cert-ku/-eku).
    bool issueServerCertificate(const QString &subject, const QString &certificatePath, const QString &keyPath,
                                QString *error) const;

    QString caPath() const;
    QString staticKeyPath() const;
    QString tlsCryptV2ServerKeyPath() const;

private:
    bool makeRevocationList(QString *error);
    QString path(const QString &name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
};
