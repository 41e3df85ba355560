#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class SessionStore;

// A demo account signed in to the provider, as the client's sign-in gets it.
struct SignedIn
{
    QString email;
    QString accessToken;
    QString userId;
};

// The provider's answers that the benchmarks need, asked for with the
// client's own requests and waited for on a local event loop. Each returns
// nullopt with a sentence in `error` when the request failed or was refused.
namespace DemoSignIn {

std::optional<SignedIn> signIn(const QString &baseUrlApi, const QString &email, const QString &password,
                               QString *error);

// The `service` object of the service detail (VPN credentials, `server` records).
std::optional<QJsonObject> serviceDetail(const QString &baseUrlApi, const SignedIn &account, qint64 serviceId,
                                         QString *error);

// Writes what the client's sign-in writes (token, e-mail, user id, first
// sign-in done) and the service chosen on the services list, so that the
// splash opens the connection screen of `serviceId`. The store must be loaded.
void storeSession(SessionStore &store, const SignedIn &account, qint64 serviceId);

} // namespace DemoSignIn
