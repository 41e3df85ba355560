/*
 * Plays Google's part in the sign-in of an installed program: consent page, answer to its form,
 * token exchange and the profile of the People API. Two stores link the steps. consent() issues a
 * code that holds the Google id, the redirect address and the code challenge; token() takes it,
 * compares the request with it and issues an access token; people() finds the identity by that
 * token. The authorization request is checked on the page and again in consent(), since its values
 * come back through the browser.
 */
#include "googleparties.h"

#include "accountchoicepage.h"
#include "httprequests.h"
#include "httpresponses.h"
#include "pkce.h"
#include "providerdata.h"
#include "randomtoken.h"

#include <QCryptographicHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QSet>
#include <QUrl>

#include <optional>

namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// A request may name these long scopes and grantedScope() lists them, but they do not replace
// "email" and "profile", which isScopeAccepted() still demands.
const QString userinfoEmail = QStringLiteral("https://www.googleapis.com/auth/userinfo.email");
const QString userinfoProfile = QStringLiteral("https://www.googleapis.com/auth/userinfo.profile");

// The values of a sign-in request, on the consent page and again when its form comes back.
struct AuthorizationRequest
{
    // Stored with the code and compared again by token().
    QString redirectUri;
    // Stored with the code; token() needs a verifier that matches it.
    QString codeChallenge;
    // Not checked, just handed back to the client in the answer.
    QString state;
    FormFields formFields; // what the consent form carries back
};

// A loopback address of the client's own listener with a port, and nothing
// after it: Google's rule for installed programs.
bool isLoopbackRedirect(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.host();
    return url.isValid() && url.scheme() == QStringLiteral("http")
           && (host == QStringLiteral("127.0.0.1") || host == QStringLiteral("localhost")) && url.port() > 0
           && url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QStringLiteral("/")) && !url.hasQuery()
           && !url.hasFragment();
}

// Only the scopes of the account's name, address and picture are known here;
// "email" and "profile" must both be asked for.
bool isScopeAccepted(const QString &scope)
{
    static const QSet<QString> known{QStringLiteral("email"), QStringLiteral("profile"), QStringLiteral("openid"),
                                     userinfoEmail, userinfoProfile};
    // As sets, order and repetition do not matter, and the last test asks whether every requested
    // scope is known. "openid profile email" passes, "email openid" fails for lack of "profile",
    // and "email profile calendar" fails because "calendar" is unknown.
    const QStringList asked = scope.split(u' ', Qt::SkipEmptyParts);
    const QSet<QString> askedSet(asked.cbegin(), asked.cend());
    return askedSet.contains(QStringLiteral("email")) && askedSet.contains(QStringLiteral("profile"))
           && known.contains(askedSet);
}

// The request checked as Google checks it before it shows the consent page;
// `problem` says what is wrong otherwise.
std::optional<AuthorizationRequest> readAuthorizationRequest(const QHash<QString, QString> &fields,
                                                             const QString &clientId, QString *problem)
{
    const QString client = fields.value(QStringLiteral("client_id"));
    const QString redirectUri = fields.value(QStringLiteral("redirect_uri"));
    const QString challenge = fields.value(QStringLiteral("code_challenge"));
    // The tests run in order and the first failure sets the message, so one problem is reported at
    // a time. An empty client id is refused on its own, as it would equal an empty one in the
    // settings.
    if (client.isEmpty() || client != clientId)
        *problem = QStringLiteral("The OAuth client was not found.");
    else if (fields.value(QStringLiteral("response_type")) != QStringLiteral("code"))
        *problem = QStringLiteral("Invalid response_type: only \"code\" is allowed.");
    else if (!isLoopbackRedirect(redirectUri))
        *problem = QStringLiteral("Invalid redirect_uri: an installed program must use a loopback address with a port.");
    else if (!isScopeAccepted(fields.value(QStringLiteral("scope"))))
        *problem = QStringLiteral("Invalid scope: \"email\" and \"profile\" are required.");
    else if (challenge.isEmpty())
        *problem = QStringLiteral("Missing required parameter: code_challenge");
    else if (fields.value(QStringLiteral("code_challenge_method")) != QStringLiteral("S256"))
        *problem = QStringLiteral("Invalid code_challenge_method: only \"S256\" is allowed.");
    else {
        AuthorizationRequest request{redirectUri, challenge, fields.value(QStringLiteral("state")), {}};
        // These are all the fields this function reads, so the returned form can pass the same
        // checks. A check on a further field needs its name added here, or consent() would refuse
        // each form.
        for (const char *name : {"client_id", "response_type", "redirect_uri", "scope", "code_challenge",
                                 "code_challenge_method", "state"})
            request.formFields.append({QLatin1String(name), fields.value(QLatin1String(name))});
        return request;
    }
    return std::nullopt;
}

// Google's page for a request it refuses: no redirect, the reason for whoever looks.
QHttpServerResponse refusedRequestPage(const QString &problem)
{
    return messagePage(QStringLiteral("Error 400: invalid_request"), problem, Status::BadRequest);
}

// `redirectUri` with the query made of `fields`, each value percent-encoded.
QUrl withQuery(const QString &redirectUri, const FormFields &fields)
{
    // Only the values are encoded, since the callers' names are plain words: a scope of "email
    // profile" goes out as "email%20profile".
    QStringList pairs;
    for (const auto &[name, value] : fields)
        pairs.append(name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QUrl target(redirectUri);
    target.setQuery(pairs.join(u'&'));
    return target;
}

// The default status suits a faulty request or grant; token() passes 401 for a wrong client.
QHttpServerResponse tokenError(const QString &error, const QString &description, Status status = Status::BadRequest)
{
    return jsonResponse({{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}}, status);
}

// An error of the People API, in Google's shape.
QHttpServerResponse peopleError(int code, const QString &message, const QString &status)
{
    // `code` appears in the body and is also the HTTP status of the answer, so it has to be a
    // valid status number, such as 400 or 401.
    return jsonResponse({{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                {QStringLiteral("message"), message},
                                                                {QStringLiteral("status"), status}}}},
                        Status(code));
}

// Given and family name, as Google shows them.
QString displayName(const GoogleIdentity &google)
{
    // With an empty family name the given name stands alone, so no blank trails behind it.
    return google.familyName.isEmpty() ? google.givenName : google.givenName + u' ' + google.familyName;
}

// `primary` can be true throughout because people() gives a single entry for each field.
QJsonObject fieldMetadata(const QString &sourceType, const QString &googleId)
{
    return {{QStringLiteral("primary"), true},
            {QStringLiteral("source"), QJsonObject{{QStringLiteral("type"), sourceType}, {QStringLiteral("id"), googleId}}}};
}

} // namespace

// `address` is the front part of the picture links made in people(). It carries no closing slash,
// since "/photos/" is appended to it.
GoogleParties::GoogleParties(const ProviderData &data, const QString &address) : m_data(data), m_address(address)
{
}

// The same five scopes are reported with the code and with the token, whatever the request listed:
// a client that asked for "email profile" is told all five.
QString GoogleParties::grantedScope()
{
    return QStringLiteral("email profile %1 %2 openid").arg(userinfoEmail, userinfoProfile);
}

void GoogleParties::addTo(QHttpServer &server)
{
    // consentPage() names the consent path again for its form, so the two must be changed
    // together.
    server.route(QStringLiteral("/google/auth"), Method::Get,
                 [this](const QHttpServerRequest &request) { return consentPage(request); });
    server.route(QStringLiteral("/google/consent"), Method::Post,
                 [this](const QHttpServerRequest &request) { return consent(request); });
    server.route(QStringLiteral("/google/token"), Method::Post,
                 [this](const QHttpServerRequest &request) { return token(request); });
    server.route(QStringLiteral("/google/v1/people/me"), Method::Get,
                 [this](const QHttpServerRequest &request) { return people(request); });
}

QHttpServerResponse GoogleParties::consentPage(const QHttpServerRequest &request) const
{
    QString problem;
    const std::optional<AuthorizationRequest> authorization =
        readAuthorizationRequest(queryFields(request), m_data.social().googleClientId, &problem);
    if (!authorization)
        return refusedRequestPage(problem);

    // consent() compares `decision` with the same words, "Allow" and "Deny", so a new caption has
    // to be matched there.
    AccountChoicePage page{QStringLiteral("Sign in with Google (demo)"),
                           QStringLiteral("Choose an account. Google shares its name, e-mail address and profile "
                                          "picture with TavrinVPN."),
                           QStringLiteral("/google/consent"), authorization->formFields, {},
                           QStringLiteral("Allow"), QStringLiteral("Deny")};
    for (const Account &account : m_data.accounts()) {
        // Accounts without a Google identity are skipped, as there is no id or name to read from
        // them. The id given here comes back as `account`.
        if (account.google)
            page.accounts.append({account.google->id,
                                  QStringLiteral("%1 <%2>").arg(displayName(*account.google), account.email)});
    }
    return page.response();
}

QHttpServerResponse GoogleParties::consent(const QHttpServerRequest &request)
{
    const QHash<QString, QString> fields = formFields(request);
    QString problem;
    // The request is read anew from the form and nothing was stored when the page was shown, so a
    // page that is opened and abandoned leaves nothing behind.
    const std::optional<AuthorizationRequest> authorization =
        readAuthorizationRequest(fields, m_data.social().googleClientId, &problem);
    if (!authorization)
        return refusedRequestPage(problem);

    const QString decision = fields.value(QStringLiteral("decision"));
    // Denying needs no account. "Allow" without a matching one ends on the error page below, and
    // the client is not called.
    const std::optional<Account> account = m_data.accountByGoogleId(fields.value(QStringLiteral("account")));
    FormFields answer;
    if (decision == QStringLiteral("Allow") && account) {
        // The code is tied to this request's redirect address and challenge, which token() holds
        // against the exchange. Reading `google` relies on the account having been found by its
        // Google id.
        const QString code = m_codes.issue({account->google->id, authorization->redirectUri, authorization->codeChallenge});
        answer = {{QStringLiteral("code"), code}, {QStringLiteral("state"), authorization->state},
                  {QStringLiteral("scope"), grantedScope()}};
    } else if (decision == QStringLiteral("Deny")) {
        // A refusal reaches the client as well, at the same address and with its state, so it need
        // not wait for a code that will not come.
        answer = {{QStringLiteral("error"), QStringLiteral("access_denied")}, {QStringLiteral("state"), authorization->state}};
    } else {
        return refusedRequestPage(QStringLiteral("Choose an account and allow or deny the access."));
    }
    return redirectResponse(withQuery(authorization->redirectUri, answer), Status::Found);
}

QHttpServerResponse GoogleParties::token(const QHttpServerRequest &request)
{
    const QHash<QString, QString> fields = formFields(request);
    const QString grantType = fields.value(QStringLiteral("grant_type"));
    if (grantType != QStringLiteral("authorization_code"))
        return tokenError(QStringLiteral("unsupported_grant_type"), QStringLiteral("Invalid grant_type: ") + grantType);
    // The client secret and the code verifier are not in this list. A missing secret enters the
    // comparison below as an empty string, and a missing verifier is answered as invalid_grant
    // after the code has been taken.
    for (const char *name : {"client_id", "code", "redirect_uri"}) {
        if (fields.value(QLatin1String(name)).isEmpty())
            return tokenError(QStringLiteral("invalid_request"), QStringLiteral("Missing required parameter: ") + QLatin1String(name));
    }
    // The client is checked before the code is touched, so a request with a wrong id or secret
    // does not spend it.
    const SocialSettings &social = m_data.social();
    if (fields.value(QStringLiteral("client_id")) != social.googleClientId
        || fields.value(QStringLiteral("client_secret")) != social.googleSecret)
        return tokenError(QStringLiteral("invalid_client"), QStringLiteral("Unauthorized"), Status::Unauthorized);

    // The code is spent here, at its first presentation by the right client,
    // even when the exchange fails below: Google's codes are good for one try.
    const std::optional<Grant> grant = m_codes.take(fields.value(QStringLiteral("code")));
    if (!grant)
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("Bad Request"));
    // The comparison is by text: an address with a closing slash differs from the same one without
    // it, although isLoopbackRedirect() accepts both.
    if (fields.value(QStringLiteral("redirect_uri")) != grant->redirectUri)
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("redirect_uri differs from the authorization request's."));
    const QString verifier = fields.value(QStringLiteral("code_verifier"));
    if (verifier.isEmpty())
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("Missing code verifier."));
    // The method need not be passed or stored, because readAuthorizationRequest() lets only S256
    // through.
    if (!verifierMatchesChallenge(verifier, grant->codeChallenge))
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("Invalid code verifier."));

    // The access token stands for the Google id, which people() later looks up. The id_token is a
    // random token, so the client gets the profile from people() and not from claims inside it.
    QJsonObject answer{
        {QStringLiteral("access_token"), m_accessTokens.issue(grant->googleId)},
        {QStringLiteral("expires_in"), 3599},
        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
        {QStringLiteral("id_token"), randomToken()},
    };
    const std::optional<Account> account = m_data.accountByGoogleId(grant->googleId);
    // Identities marked `tokenWithoutScope` get an answer without the `scope` field, so the data
    // file decides which form a client receives.
    if (!account->google->tokenWithoutScope) // the code stands for an account of the data file
        answer.insert(QStringLiteral("scope"), grantedScope());
    return jsonResponse(answer);
}

QHttpServerResponse GoogleParties::people(const QHttpServerRequest &request) const
{
    // The token is looked up and not taken as a code is, so it can serve several requests. An
    // unknown token and an id without an account get the same 401.
    const std::optional<QString> googleId = m_accessTokens.find(bearerToken(request));
    const std::optional<Account> account = googleId ? m_data.accountByGoogleId(*googleId) : std::nullopt;
    if (!account)
        return peopleError(401, QStringLiteral("Request had invalid authentication credentials."),
                           QStringLiteral("UNAUTHENTICATED"));
    // Empty parts are dropped: "names,,photos" asks for two fields, while a lone "," counts as no
    // mask at all and is refused.
    const QStringList asked = queryFields(request).value(QStringLiteral("personFields")).split(u',', Qt::SkipEmptyParts);
    if (asked.isEmpty())
        return peopleError(400, QStringLiteral("personFields mask is required. Please specify one or more valid paths."),
                           QStringLiteral("INVALID_ARGUMENT"));

    const GoogleIdentity &google = *account->google;
    QJsonObject name{{QStringLiteral("metadata"), fieldMetadata(QStringLiteral("PROFILE"), google.id)},
                     {QStringLiteral("displayName"), displayName(google)},
                     {QStringLiteral("givenName"), google.givenName}};
    // An identity without a family name has the key left out, not sent as an empty string.
    if (!google.familyName.isEmpty())
        name.insert(QStringLiteral("familyName"), google.familyName);
    // Only the e-mail entry carries `verified`, so it is added to this copy and not in
    // fieldMetadata().
    QJsonObject emailMetadata = fieldMetadata(QStringLiteral("ACCOUNT"), google.id);
    emailMetadata.insert(QStringLiteral("verified"), true);
    // A picture set in the data file wins. Otherwise the link is built from the Google id: for the
    // id "123" it ends in "/photos/123.png".
    const QString photo = google.photo.isEmpty() ? QStringLiteral("%1/photos/%2.png").arg(m_address, google.id) : google.photo;

    // The keys are the mask paths the loop below accepts, so offering another field takes only an
    // entry here. All entries are built first, whichever were asked for.
    const QHash<QString, QJsonObject> entries{
        {QStringLiteral("emailAddresses"), {{QStringLiteral("metadata"), emailMetadata}, {QStringLiteral("value"), account->email}}},
        {QStringLiteral("names"), name},
        {QStringLiteral("photos"), {{QStringLiteral("metadata"), fieldMetadata(QStringLiteral("PROFILE"), google.id)},
                                    {QStringLiteral("url"), photo}}},
    };
    // The tag depends on the e-mail address, the name and the picture, so it stays the same until
    // one of them changes. The mask has no influence on it.
    const QByteArray etag = QCryptographicHash::hash((account->email + displayName(google) + photo).toUtf8(), QCryptographicHash::Sha1);
    QJsonObject person{{QStringLiteral("resourceName"), QStringLiteral("people/") + google.id},
                       {QStringLiteral("etag"), QStringLiteral("%") + QString::fromLatin1(etag.toBase64())}};
    // One unknown path refuses the whole request, and the fields gathered until then are dropped.
    // Paths must match whole, so "names.givenName" is refused, and a field named twice is just set
    // again.
    for (const QString &field : asked) {
        if (!entries.contains(field))
            return peopleError(400, QStringLiteral("Invalid personFields mask path: \"%1\".").arg(field),
                               QStringLiteral("INVALID_ARGUMENT"));
        // The entry is wrapped in an array of one, because the API gives each person field as a
        // list.
        person.insert(field, QJsonArray{entries.value(field)});
    }
    return jsonResponse(person);
}
