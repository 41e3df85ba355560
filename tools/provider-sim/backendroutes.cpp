/*
 * Answers the provider's API requests: a handler reads the form or query, checks it, consults the
 * data and returns a JSON body with a matching HTTP status. The three sign-ins find their account
 * in different ways, by password, by Google id or by one-time code, and all end in signedIn(),
 * which issues the bearer token. The service list and the service detail begin with
 * signedInAccount(), which turns that token back into an account id, so a sign-in has to come
 * first. The social settings are given without a token.
 */
#include "backendroutes.h"

#include "accesstokens.h"
#include "backendanswers.h"
#include "httprequests.h"
#include "httpresponses.h"
#include "providerdata.h"
#include "vpnservers.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

const QString unauthenticated = QStringLiteral("Unauthenticated.");
const QString serviceNotFound = QStringLiteral("Service not found.");

// Sets the HTTP status beside the failure body, which does not contain it.
QHttpServerResponse failure(const QString &message, Status status)
{
    return jsonResponse(failureAnswer(message), status);
}

// The validation answer of the provider's framework for a missing field.
std::optional<QHttpServerResponse> requireFields(const QHash<QString, QString> &fields, const QStringList &names)
{
    // The first empty field in the order of `names` is the one reported, so the callers' lists
    // decide which message the client shows. An absent field reads as empty and counts as missing.
    for (const QString &name : names) {
        if (fields.value(name).isEmpty()) {
            // Underscores become spaces for the message: "given_name" is reported as "The given
            // name field is required."
            QString label = name;
            label.replace(u'_', u' ');
            return failure(QStringLiteral("The %1 field is required.").arg(label), Status::UnprocessableEntity);
        }
    }
    return std::nullopt;
}

// "12" gives 12, while an empty text, "0", "-3", "12a" and a number too large for int all give no
// value.
std::optional<int> positiveNumber(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok && number > 0 ? std::optional(number) : std::nullopt;
}

} // namespace

// The four objects are kept by reference and must outlive this one; the flag address is copied.
BackendRoutes::BackendRoutes(const ProviderData &data, AccessTokens &tokens, IssuedCodes<int> &appleSignInCodes,
                             const VpnServers &vpnServers, const QString &flagAddress)
    : m_data(data), m_tokens(tokens), m_appleSignInCodes(appleSignInCodes), m_vpnServers(vpnServers),
      m_flagAddress(flagAddress)
{
}

void BackendRoutes::addTo(QHttpServer &server)
{
    server.route(QStringLiteral("/api/login"), Method::Post,
                 [this](const QHttpServerRequest &request) { return login(request); });
    server.route(QStringLiteral("/api/mobilelogin"), Method::Post,
                 [this](const QHttpServerRequest &request) { return googleLogin(request); });
    server.route(QStringLiteral("/api/loginwithapple"), Method::Post,
                 [this](const QHttpServerRequest &request) { return appleLogin(request); });
    server.route(QStringLiteral("/api/getsocialloginurl"), Method::Get, [this] { return socialSettings(); });
    server.route(QStringLiteral("/api/services"), Method::Get,
                 [this](const QHttpServerRequest &request) { return services(request); });
    server.route(QStringLiteral("/api/addon-modules/quelbinvpn"), Method::Get,
                 [this](const QHttpServerRequest &request) { return addonModule(request); });
    // This applies to the whole server: a path that no route on it takes, whichever part added the
    // routes, gets the JSON failure with status 404.
    server.setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        failure(QStringLiteral("Not found."), Status::NotFound).write(std::move(responder));
    });
}

QHttpServerResponse BackendRoutes::login(const QHttpServerRequest &request)
{
    const QHash<QString, QString> fields = formFields(request);
    // A value here means a field is missing. The move is needed because a QHttpServerResponse can
    // be moved but not copied.
    if (auto invalid = requireFields(fields, {QStringLiteral("email"), QStringLiteral("password")}))
        return std::move(*invalid);
    // An unknown address and a wrong password get the same message and status, so the answer does
    // not tell which of the two it was.
    const std::optional<Account> account = m_data.accountByEmail(fields.value(QStringLiteral("email")));
    // Accounts made by a social sign-in have no password and cannot sign in here.
    if (!account || account->password.isEmpty() || account->password != fields.value(QStringLiteral("password")))
        return failure(QStringLiteral("These credentials do not match our records."), Status::Unauthorized);
    return signedIn(*account);
}

QHttpServerResponse BackendRoutes::googleLogin(const QHttpServerRequest &request)
{
    const QHash<QString, QString> fields = formFields(request);
    // The names and the avatar must be filled in but are not used further; the account is found
    // and confirmed by `oauth_uid` and `email`.
    if (auto invalid = requireFields(fields, {QStringLiteral("email"), QStringLiteral("given_name"),
                                              QStringLiteral("family_name"), QStringLiteral("avatar"),
                                              QStringLiteral("oauth_uid"), QStringLiteral("oauth_provider")}))
        return std::move(*invalid);
    if (fields.value(QStringLiteral("oauth_provider")) != QStringLiteral("google"))
        return failure(QStringLiteral("The selected oauth provider is invalid."), Status::UnprocessableEntity);
    // The profile comes from the client, which read it from Google; only a
    // Google identity of the data file signs in.
    const std::optional<Account> account = m_data.accountByGoogleId(fields.value(QStringLiteral("oauth_uid")));
    // The Google id selects the account and the e-mail address must belong to that same account,
    // letter case aside.
    if (!account || account->email.compare(fields.value(QStringLiteral("email")), Qt::CaseInsensitive) != 0)
        return failure(QStringLiteral("Google sign-in could not be verified."), Status::Unauthorized);
    return signedIn(*account);
}

QHttpServerResponse BackendRoutes::appleLogin(const QHttpServerRequest &request)
{
    const QHash<QString, QString> fields = formFields(request);
    if (auto invalid = requireFields(fields, {QStringLiteral("id_token"), QStringLiteral("oauth_provider")}))
        return std::move(*invalid);
    // Checked before the code is taken, so a request naming the wrong provider does not use the
    // code up.
    if (fields.value(QStringLiteral("oauth_provider")) != QStringLiteral("apple"))
        return failure(QStringLiteral("The selected oauth provider is invalid."), Status::UnprocessableEntity);
    // The client hands over the one-time code the provider's Apple callback page gave it.
    const std::optional<int> accountId = m_appleSignInCodes.take(fields.value(QStringLiteral("id_token")));
    // Without a valid code the data is not asked. An unknown code and an id without an account end
    // in the same refusal.
    const std::optional<Account> account = accountId ? m_data.account(*accountId) : std::nullopt;
    if (!account)
        return failure(QStringLiteral("Apple sign-in could not be verified."), Status::Unauthorized);
    return signedIn(*account);
}

QHttpServerResponse BackendRoutes::socialSettings() const
{
    return jsonResponse(socialSettingsAnswer(m_data.social()));
}

QHttpServerResponse BackendRoutes::services(const QHttpServerRequest &request) const
{
    const std::optional<int> accountId = signedInAccount(request);
    if (!accountId)
        return failure(unauthenticated, Status::Unauthorized);
    // The account comes from the token and not from a parameter, so a client gets the list of its
    // own account.
    return jsonResponse(servicesAnswer(m_data.servicesOf(*accountId)));
}

QHttpServerResponse BackendRoutes::addonModule(const QHttpServerRequest &request) const
{
    const std::optional<int> accountId = signedInAccount(request);
    if (!accountId)
        return failure(unauthenticated, Status::Unauthorized);
    const QUrlQuery query = request.query();
    // Tested after the token, so a request that is not signed in gets 401 whatever action it
    // names.
    if (query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded) != QStringLiteral("getservice"))
        return failure(QStringLiteral("Unknown action."), Status::BadRequest);

    // A service of another account is answered like one that does not exist,
    // and so is a user id other than the token's own.
    const std::optional<int> userId = positiveNumber(query.queryItemValue(QStringLiteral("userid"), QUrl::FullyDecoded));
    // A missing or unusable number leaves this empty and the lookup is skipped; the joint test
    // below then answers "not found".
    const std::optional<int> serviceId = positiveNumber(query.queryItemValue(QStringLiteral("serviceid"), QUrl::FullyDecoded));
    const std::optional<Service> service = serviceId ? m_data.service(*serviceId) : std::nullopt;
    // Two optionals are compared here: a missing user id is unequal to `accountId`, which is known
    // to hold a value. The test of `service` has to stand before the one that reads its owner.
    if (userId != accountId || !service || service->accountId != *accountId)
        return failure(serviceNotFound, Status::NotFound);

    QList<Server> servers;
    for (int serverId : service->serverIds)
        servers.append(*m_data.server(serverId)); // the data file was checked at load
    // The data file's count stands for the account's devices elsewhere; the
    // devices connected to the simulation's own servers come on top.
    Service shown = *service;
    // Only the copy is changed, so the count does not grow from request to request: 1 in the data
    // file and 2 connected devices show 3 each time.
    shown.onlineUsers += m_vpnServers.connectedClients(service->username, service->serverIds);
    return jsonResponse(serviceDetailAnswer(shown, servers, m_flagAddress));
}

// Both handlers that need a sign-in call this, so how a token is read and resolved is decided in
// one place.
std::optional<int> BackendRoutes::signedInAccount(const QHttpServerRequest &request) const
{
    return m_tokens.accountFor(bearerToken(request));
}

// Nothing is verified here: a handler may call this only once it has established the account. Each
// call issues a token.
QHttpServerResponse BackendRoutes::signedIn(const Account &account)
{
    return jsonResponse(signInAnswer(m_tokens.issue(account.id), account));
}
