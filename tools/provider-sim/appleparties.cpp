/*
 * Plays both sides that the browser meets in a sign-in with Apple: Apple's authorization page and
 * consent step, then the provider's callback that receives Apple's answer. The authorization
 * request is checked when the page is shown and again when its form comes back, since its values
 * travel through the browser in between. Consent puts a code into the object's own store; the
 * callback takes it out, issues a second code into the store passed in by reference, and sends the
 * browser with it to the client. The client's port travels the whole way as the `state`.
 */
#include "appleparties.h"

#include "accountchoicepage.h"
#include "httprequests.h"
#include "httpresponses.h"
#include "providerdata.h"
#include "randomtoken.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QSet>
#include <QUrl>

#include <optional>

namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// The request checked as Apple checks it before it shows its page; `problem`
// says what is wrong otherwise. The values the page's form carries back.
std::optional<FormFields> readAuthorizationRequest(const QHash<QString, QString> &fields, const SocialSettings &social,
                                                   QString *problem)
{
    // Compared below as a set, so "code id_token" and "id_token code" both pass, while "code"
    // alone or an added third word is refused.
    const QStringList responseType = fields.value(QStringLiteral("response_type")).split(u' ', Qt::SkipEmptyParts);
    const QString redirectUri = fields.value(QStringLiteral("redirect_uri"));
    // The test for an empty value is needed beside the comparison: if the settings held no client
    // id, a request without one would otherwise count as a match. The redirect address is tested
    // twice for the same reason.
    if (fields.value(QStringLiteral("client_id")).isEmpty() || fields.value(QStringLiteral("client_id")) != social.appleClientId)
        *problem = QStringLiteral("invalid_client");
    else if (QSet<QString>(responseType.cbegin(), responseType.cend()) != QSet<QString>{QStringLiteral("code"), QStringLiteral("id_token")}
             || fields.value(QStringLiteral("response_mode")) != QStringLiteral("form_post") || redirectUri.isEmpty()
             || redirectUri != social.appleRedirect)
        *problem = QStringLiteral("invalid_request");
    else {
        // The list must contain each field this function checks, because consent() runs the same
        // check on what the form sends back. A field absent from the request is carried as an
        // empty string.
        FormFields carried;
        for (const char *name : {"client_id", "response_type", "response_mode", "redirect_uri", "scope", "state"})
            carried.append({QLatin1String(name), fields.value(QLatin1String(name))});
        return carried;
    }
    return std::nullopt;
}

QHttpServerResponse refusedRequestPage(const QString &problem)
{
    return messagePage(QStringLiteral("Sign in with Apple (demo)"), problem, Status::BadRequest);
}

// Apple's form_post answer: a page whose form posts itself to the provider.
QHttpServerResponse formPostPage(const QString &redirectUri, const FormFields &fields)
{
    // Both places are filled by one arg() call, so a "%1" inside a field's value is not taken for
    // a placeholder. The button serves browsers that run no scripts.
    const QString body = QStringLiteral("<form method=\"post\" action=\"%1\">\n%2"
                                        "<noscript><button type=\"submit\">Continue</button></noscript>\n</form>\n"
                                        "<script>document.forms[0].submit();</script>\n")
                             .arg(redirectUri.toHtmlEscaped(), hiddenInputs(fields));
    return htmlPage(QStringLiteral("Sign in with Apple (demo)"), body);
}

// The loopback port of the client's listener, which it sends as the state.
std::optional<quint16> clientPort(const QString &state)
{
    // `ok` stays false for an empty or non-numeric text, so a missing state gives no port. The
    // range is tested before the narrowing to 16 bits, where 65536 would turn into 0.
    bool ok = false;
    const uint port = state.toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? std::optional(quint16(port)) : std::nullopt;
}

} // namespace

// Both arguments are kept by reference and must outlive this object.
AppleParties::AppleParties(const ProviderData &data, IssuedCodes<int> &signInCodes)
    : m_data(data), m_signInCodes(signInCodes)
{
}

// The consent path is repeated in authorizationPage(), so the two change together. The browser
// reaches the callback through the `appleRedirect` setting, which therefore has to lead to the
// path given here.
void AppleParties::addTo(QHttpServer &server)
{
    server.route(QStringLiteral("/apple/auth/authorize"), Method::Get,
                 [this](const QHttpServerRequest &request) { return authorizationPage(request); });
    server.route(QStringLiteral("/apple/consent"), Method::Post,
                 [this](const QHttpServerRequest &request) { return consent(request); });
    server.route(QStringLiteral("/api/auth/apple/callback"), Method::Post,
                 [this](const QHttpServerRequest &request) { return callback(request); });
}

QHttpServerResponse AppleParties::authorizationPage(const QHttpServerRequest &request) const
{
    QString problem;
    const std::optional<FormFields> carried = readAuthorizationRequest(queryFields(request), m_data.social(), &problem);
    if (!carried)
        return refusedRequestPage(problem);

    // The list of accounts starts empty and is filled below. consent() compares `decision` with
    // the same two words, "Continue" and "Cancel", so they must stay equal in both places.
    AccountChoicePage page{QStringLiteral("Sign in with Apple (demo)"),
                           QStringLiteral("Choose the Apple ID to sign in to TavrinVPN with."),
                           QStringLiteral("/apple/consent"), *carried, {}, QStringLiteral("Continue"), QStringLiteral("Cancel")};
    for (const Account &account : m_data.accounts()) {
        // Accounts without an Apple identity are not offered. The id given here is what consent()
        // looks the chosen account up by.
        if (!account.appleId.isEmpty())
            page.accounts.append({account.appleId, account.email});
    }
    return page.response();
}

QHttpServerResponse AppleParties::consent(const QHttpServerRequest &request)
{
    const QHash<QString, QString> fields = formFields(request);
    QString problem;
    // Nothing is remembered from the page, so the returned fields are checked like a new request.
    // This also ensures that the answer is posted to the redirect address of the settings and to
    // no other.
    if (!readAuthorizationRequest(fields, m_data.social(), &problem))
        return refusedRequestPage(problem);

    const QString redirectUri = fields.value(QStringLiteral("redirect_uri"));
    const QString state = fields.value(QStringLiteral("state"));
    const QString decision = fields.value(QStringLiteral("decision"));
    // "Cancel" needs no account. "Continue" without a matching one falls through to the refusal at
    // the end.
    const std::optional<Account> account = m_data.accountByAppleId(fields.value(QStringLiteral("account")));
    if (decision == QStringLiteral("Continue") && account) {
        // The code stands for the account's id and is what callback() acts on; the id_token goes
        // along in the answer, but callback() does not read it.
        return formPostPage(redirectUri, {{QStringLiteral("code"), m_appleCodes.issue(account->id)},
                                          {QStringLiteral("id_token"), randomToken()},
                                          {QStringLiteral("state"), state}});
    }
    // The state goes back with the error too, because callback() refuses a post without a usable
    // port before it looks at anything else.
    if (decision == QStringLiteral("Cancel"))
        return formPostPage(redirectUri, {{QStringLiteral("error"), QStringLiteral("user_cancelled_authorize")},
                                          {QStringLiteral("state"), state}});
    return refusedRequestPage(QStringLiteral("invalid_request"));
}

QHttpServerResponse AppleParties::callback(const QHttpServerRequest &request)
{
    const QHash<QString, QString> fields = formFields(request);
    // Checked before the code is taken, so a post with an unusable state leaves the code unspent.
    const std::optional<quint16> port = clientPort(fields.value(QStringLiteral("state")));
    if (!port)
        return messagePage(QStringLiteral("Sign-in failed"), QStringLiteral("The sign-in request is not valid."),
                           Status::BadRequest);
    // A cancelled sign-in ends on this page with a normal status; the client's listener is not
    // called.
    if (!fields.value(QStringLiteral("error")).isEmpty())
        return messagePage(QStringLiteral("Sign-in cancelled"),
                           QStringLiteral("The sign-in with Apple was cancelled. Return to TavrinVPN to try again."),
                           Status::Ok);
    const std::optional<int> accountId = m_appleCodes.take(fields.value(QStringLiteral("code")));
    if (!accountId)
        return messagePage(QStringLiteral("Sign-in failed"),
                           QStringLiteral("The sign-in with Apple could not be verified. Return to TavrinVPN to try again."),
                           Status::BadRequest);

    QUrl client;
    client.setScheme(QStringLiteral("http"));
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(*port);
    client.setPath(QStringLiteral("/"));
    // The code is encoded before it joins the query, where a bare "&" or "+" would be read as part
    // of the syntax.
    client.setQuery(QStringLiteral("code=") + QString::fromLatin1(QUrl::toPercentEncoding(m_signInCodes.issue(*accountId))));
    // See Other makes the browser follow the post with a GET, so Apple's form fields are not sent
    // on to the client.
    return redirectResponse(client, Status::SeeOther);
}
