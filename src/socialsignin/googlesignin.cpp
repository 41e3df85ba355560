#include "googlesignin.h"

#include "api/answerdecoding.h"
#include "api/backendapi.h"
#include "api/formencoding.h"
#include "api/httpexchange.h"
#include "pkce.h"

#include <QJsonObject>
#include <QtDebug>

#include <variant>

namespace {

// Google's answers are small; anything longer is not one of them.
constexpr qint64 maxAnswerBytes = 1024 * 1024;

const QByteArray successPage = QByteArrayLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>Authorization successful.</title></head>"
    "<body><h1 style=\"text-align:center;\">Application has successfully obtained access credentials</h1>"
    "<p style=\"text-align:center;\">This window can be closed now.</p></body></html>");

// A text from outside (a query value, an error of Google's) as it may go into
// an error's text: one line of at most 200 visible characters.
QString outsideText(const QString &text)
{
    QString line = text.left(200);
    for (QChar &c : line) {
        if (!c.isPrint())
            c = u' ';
    }
    return line;
}

QString query(const QList<std::pair<QString, QString>> &fields)
{
    QStringList pairs;
    for (const auto &[key, value] : fields)
        pairs.append(key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return pairs.join(u'&');
}

// The JSON object of a successful answer, or the error's text: a failed
// request, a status other than 2xx (with Google's own error where it gave one),
// or a body that is not a JSON object.
std::variant<QJsonObject, QString> readAnswer(const HttpOutcome &outcome, const QString &what)
{
    if (outcome.failure != ApiResult::Failure::None)
        return QStringLiteral("%1: %2").arg(what, ApiResult::failed(outcome.failure, outcome.failureMessage).failureMessage);
    const ApiResult decoded = decodeAnswer(outcome.body, outcome.contentType);
    if (outcome.status < 200 || outcome.status > 299) {
        QString reason = QStringLiteral("status %1").arg(outcome.status);
        if (decoded.hasAnswer()) {
            const QJsonValue error = decoded.answer->value(QLatin1String("error"));
            // The token endpoint names its error in `error` and `error_description`;
            // the People API in an object with `message`.
            const QString described = error.isObject()
                ? error.toObject().value(QLatin1String("message")).toString()
                : decoded.answer->value(QLatin1String("error_description")).toString(error.toString());
            if (!described.isEmpty())
                reason = outsideText(described);
        }
        return QStringLiteral("%1 was refused (%2)").arg(what, reason);
    }
    if (!decoded.hasAnswer())
        return QStringLiteral("%1: %2").arg(what, decoded.failureMessage);
    return *decoded.answer;
}

} // namespace

GoogleSignIn::GoogleSignIn(GoogleEndpoints endpoints, GoogleClient client, QObject *parent)
    : SocialSignInFlow(parent)
    , m_endpoints(std::move(endpoints))
    , m_client(std::move(client))
{
    connect(&m_listener, &LoopbackListener::requestReceived, this, &GoogleSignIn::takeBrowserReturn);
}

void GoogleSignIn::start(const OpenInBrowser &openInBrowser)
{
    // "localhost" is both loopback addresses: the listener takes the port on
    // ::1 as well, so that no other program can take it there and receive the
    // browser's return instead.
    QString error;
    if (!m_listener.listen(QHostAddress(QHostAddress::LocalHost), 0, {QHostAddress(QHostAddress::LocalHostIPv6)},
                           &error)) {
        fail(QStringLiteral("the sign-in listener could not be opened: ") + error);
        return;
    }
    m_redirectUri = QStringLiteral("http://localhost:%1").arg(m_listener.port());
    m_state = Pkce::randomText(16);
    m_codeVerifier = Pkce::randomText();
    prompt(consentAddress(), openInBrowser);
}

QString GoogleSignIn::consentAddress() const
{
    return m_endpoints.authorization + u'?'
        + query({
            {QStringLiteral("client_id"), m_client.id},
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("redirect_uri"), m_redirectUri},
            {QStringLiteral("scope"), QStringLiteral("email profile")},
            {QStringLiteral("code_challenge"), QString::fromLatin1(Pkce::challengeFor(m_codeVerifier))},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("state"), QString::fromLatin1(m_state)},
        });
}

// The address holds no secret: the client id, the redirect, the challenge and the state.
void GoogleSignIn::prompt(const QString &address, const OpenInBrowser &openInBrowser)
{
    qInfo().noquote() << "Please go to the following URL and grant access:";
    qInfo().noquote() << "  => " + address + QStringLiteral("&access_type=offline");
    const bool opened = openInBrowser(QUrl(address + QStringLiteral("&access_type=offline&prompt=select_account+consent")));
    // Either way the flow waits for the browser's return: the user may open
    // the logged address by hand.
    qInfo().noquote() << (opened ? "Authorization successful" : "Authorization failed");
}

void GoogleSignIn::takeBrowserReturn(const LoopbackRequest &request)
{
    // Only the first request counts; any other waits for nothing.
    if (m_browserReturned) {
        m_listener.answer(request, 404, {}, {});
        return;
    }
    m_browserReturned = true;
    const QString error = checkBrowserReturn(request);
    if (!error.isEmpty()) {
        endBrowserReturn(request, false);
        fail(error);
        return;
    }
    exchangeCode(request.queryValue(QStringLiteral("code")), request);
}

QString GoogleSignIn::checkBrowserReturn(const LoopbackRequest &request) const
{
    if (request.method != "GET")
        return QStringLiteral("the browser's return was not a GET request");
    if (!request.hasQueryField(QStringLiteral("state"))
        || request.queryValue(QStringLiteral("state")) != QString::fromLatin1(m_state))
        return QStringLiteral("the browser's return does not carry this sign-in's state");
    if (request.hasQueryField(QStringLiteral("error")))
        return QStringLiteral("Google answered: ") + outsideText(request.queryValue(QStringLiteral("error")));
    if (request.queryValue(QStringLiteral("code")).isEmpty())
        return QStringLiteral("the browser's return carries no authorization code");
    return {};
}

void GoogleSignIn::exchangeCode(const QString &code, const LoopbackRequest &browserReturn)
{
    const QByteArray form = encodeForm({
        {QStringLiteral("client_id"), m_client.id},
        {QStringLiteral("client_secret"), m_client.secret},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), QString::fromLatin1(m_codeVerifier)},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("redirect_uri"), m_redirectUri},
    });
    HttpRequest request{"POST",
                        QUrl(m_endpoints.token),
                        {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
                         {"Accept", "application/json"}},
                        form};
    request.stallLimitMs = BackendApi::stallTimeoutMs;
    HttpExchange::start(request, maxAnswerBytes, this, [this, browserReturn](const HttpOutcome &outcome) {
        takeTokenAnswer(outcome, browserReturn);
    });
}

void GoogleSignIn::takeTokenAnswer(const HttpOutcome &outcome, const LoopbackRequest &browserReturn)
{
    const auto answer = readAnswer(outcome, QStringLiteral("the token exchange"));
    QString error;
    QString accessToken;
    if (const QString *failure = std::get_if<QString>(&answer)) {
        error = *failure;
    } else {
        const QJsonObject &tokens = std::get<QJsonObject>(answer);
        accessToken = tokens.value(QLatin1String("access_token")).toString();
        if (!tokens.value(QLatin1String("scope")).isString())
            error = QStringLiteral("the token answer carries no scope");
        else if (accessToken.isEmpty())
            error = QStringLiteral("the token answer carries no access token");
    }
    endBrowserReturn(browserReturn, error.isEmpty());
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    requestProfile(accessToken);
}

// The browser learns how the exchange went; the listener's work is done.
void GoogleSignIn::endBrowserReturn(const LoopbackRequest &browserReturn, bool succeeded)
{
    if (succeeded)
        m_listener.answer(browserReturn, 200, "text/html; charset=UTF-8", successPage);
    else
        m_listener.answer(browserReturn, 500, {}, {});
    m_listener.close();
}

void GoogleSignIn::requestProfile(const QString &accessToken)
{
    HttpRequest request{"GET",
                        QUrl(below(m_endpoints.peopleApi,
                                   QStringLiteral("/v1/people/me?personFields=emailAddresses,names,photos"))),
                        {{"Authorization", "Bearer " + accessToken.toUtf8()}, {"Accept", "application/json"}},
                        {}};
    request.stallLimitMs = BackendApi::stallTimeoutMs;
    HttpExchange::start(request, maxAnswerBytes, this,
                        [this](const HttpOutcome &outcome) { takeProfileAnswer(outcome); });
}

void GoogleSignIn::takeProfileAnswer(const HttpOutcome &outcome)
{
    const auto answer = readAnswer(outcome, QStringLiteral("the profile request"));
    if (const QString *failure = std::get_if<QString>(&answer)) {
        fail(*failure);
        return;
    }
    const auto profile = readGoogleProfile(std::get<QJsonObject>(answer));
    if (const QString *failure = std::get_if<QString>(&profile)) {
        fail(*failure);
        return;
    }
    m_ended = true;
    emit profileRead(std::get<GoogleProfile>(profile));
}

void GoogleSignIn::fail(const QString &error)
{
    if (m_ended)
        return;
    m_ended = true;
    m_listener.close();
    emit failed(error);
}
