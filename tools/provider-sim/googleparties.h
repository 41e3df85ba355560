#pragma once

#include "issuedcodes.h"

#include <QHttpServerResponse>
#include <QString>

#include <chrono>

class ProviderData;
class QHttpServer;
class QHttpServerRequest;

// Google's side of the sign-in with Google, under "/google": the consent
// page the system browser shows (authorization with PKCE and a loopback
// redirect, as Google runs it for installed programs), the token endpoint
// that trades the code for an access token, and the People API that names the
// account. The accounts are the data file's Google identities; the client id
// and secret are its `social` values.
class GoogleParties
{
public:
    // `address`: where the routes are served, e.g. http://127.0.0.1:8787/google.
    GoogleParties(const ProviderData &data, const QString &address);

    // The routes must not outlive this object.
    void addTo(QHttpServer &server);

    // The scopes Google grants for "email profile", written as Google writes them.
    static QString grantedScope();

private:
    // What a code stands for until the token endpoint trades it.
    struct Grant
    {
        QString googleId;
        QString redirectUri;
        QString codeChallenge;
    };

    QHttpServerResponse consentPage(const QHttpServerRequest &request) const;
    QHttpServerResponse consent(const QHttpServerRequest &request);
    QHttpServerResponse token(const QHttpServerRequest &request);
    QHttpServerResponse people(const QHttpServerRequest &request) const;

    const ProviderData &m_data;
    QString m_address;
    IssuedCodes<Grant> m_codes{std::chrono::minutes(10)}; // one-time
    IssuedCodes<QString> m_accessTokens{std::chrono::seconds(3599)}; // each stands for a Google id
};
