#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

class QHostAddress;

// What an HTTPS listener of the simulation presents, and the certificate a
// client must trust to accept it.
struct TlsIdentity
{
    QString caCertificatePath;
    QSslCertificate certificate;
    QSslKey privateKey;
};

// Prepares the owner-only folder `folder` with the `openssl` program: a
// throwaway certificate authority, made at the first start and reused after
// (ca.pem, the certificate to trust, and ca-key.pem), and a certificate for
// `host` that it issues afresh at every start (<name>.pem, <name>-key.pem).
std::optional<TlsIdentity> prepareTlsIdentity(const QString &folder, const QString &name, const QHostAddress &host,
                                              QString *error);
