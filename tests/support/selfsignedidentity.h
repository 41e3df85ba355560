#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <optional>

// A throwaway TLS identity for a test server: a self-signed certificate
// (a client trusts it as its own authority) and its key.
struct SelfSignedIdentity
{
    QSslCertificate certificate;
    QSslKey key;

    // A server's TLS configuration that presents this identity.
    QSslConfiguration serverConfiguration() const;
};

// Made by the openssl program in `folder` for the subject alternative names
// `names` (e.g. "DNS:provider.test,IP:127.0.0.1"); nullopt, with the reason
// in `error`, when that fails.
std::optional<SelfSignedIdentity> makeSelfSignedIdentity(const QString &folder, const QString &names, QString *error);
