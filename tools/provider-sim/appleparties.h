#pragma once

#include "issuedcodes.h"

#include <QHttpServerResponse>

#include <chrono>

class ProviderData;
class QHttpServer;
class QHttpServerRequest;

// The sign-in with Apple as the system browser meets it: Apple's
// authorization page under "/apple" (an account of the data file's Apple
// identities, answered to the provider with form_post), and the provider's
// own `appleredirect` page, "/api/auth/apple/callback", which trades Apple's
// code for a sign-in code of the provider and sends the browser on to the
// client's loopback listener, whose port came as the `state`.
class AppleParties
{
public:
    // `signInCodes`: the provider's one-time codes, each standing for an
    // account, that the client hands to "loginwithapple".
    AppleParties(const ProviderData &data, IssuedCodes<int> &signInCodes);

    // The routes must not outlive this object.
    void addTo(QHttpServer &server);

private:
    QHttpServerResponse authorizationPage(const QHttpServerRequest &request) const;
    QHttpServerResponse consent(const QHttpServerRequest &request);
    QHttpServerResponse callback(const QHttpServerRequest &request);

    const ProviderData &m_data;
    IssuedCodes<int> m_appleCodes{std::chrono::minutes(5)}; // Apple's one-time codes, each standing for an account
    IssuedCodes<int> &m_signInCodes;
};
