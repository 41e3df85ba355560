#pragma once

#include "issuedcodes.h"

#include <QHttpServerResponse>
#include <QString>

#include <optional>

struct Account;
class AccessTokens;
class ProviderData;
class QHttpServer;
class QHttpServerRequest;
class VpnServers;

// The provider's API under "/api": three sign-ins, the social sign-in
// settings, the account's services and the detail of one service. Answers are
// JSON objects with `success`, and the HTTP status a provider would send.
class BackendRoutes
{
public:
    // `appleSignInCodes`: the one-time codes of the Apple callback page, each
    // standing for an account. `vpnServers`: whose clients count as a
    // service's online devices. `flagAddress`: where the flag pictures are
    // served, without the scheme.
    BackendRoutes(const ProviderData &data, AccessTokens &tokens, IssuedCodes<int> &appleSignInCodes,
                  const VpnServers &vpnServers, const QString &flagAddress);

    // The routes must not outlive this object.
    void addTo(QHttpServer &server);

private:
    QHttpServerResponse login(const QHttpServerRequest &request);
    QHttpServerResponse googleLogin(const QHttpServerRequest &request);
    QHttpServerResponse appleLogin(const QHttpServerRequest &request);
    QHttpServerResponse socialSettings() const;
    QHttpServerResponse services(const QHttpServerRequest &request) const;
    QHttpServerResponse addonModule(const QHttpServerRequest &request) const;

    // The account of the request's bearer token, if it is one that was issued.
    std::optional<int> signedInAccount(const QHttpServerRequest &request) const;
    QHttpServerResponse signedIn(const Account &account);

    const ProviderData &m_data;
    AccessTokens &m_tokens;
    IssuedCodes<int> &m_appleSignInCodes;
    const VpnServers &m_vpnServers;
    QString m_flagAddress;
};
