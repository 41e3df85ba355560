#pragma once

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

// What a server of the simulation (an HTTPS listener or an OpenVPN server)
// presents, and the certificate a client must trust to accept it.
struct TlsIdentity
{
    QString caCertificatePath;
    QString certificatePath;
    QString privateKeyPath;
    QSslCertificate certificate;
    QSslKey privateKey;
};

// Prepares the owner-only folder `folder` with the `openssl` program: a
// throwaway certificate authority, made at the first start and reused after
// (ca.pem, the certificate to trust, and ca-key.pem), and a server
// certificate for `addresses` (at least one) that it issues afresh at every
// start (<name>.pem, <name>-key.pem).
std::optional<TlsIdentity> prepareTlsIdentity(const QString &folder, const QString &name,
                                              const QList<QHostAddress> &addresses, QString *error);
