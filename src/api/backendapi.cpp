/*
 * Turns each backend call into an HttpRequest and hands it to send, which starts an exchange and
 * converts its outcome into an ApiResult. Logins are form-encoded POSTs, the rest are GETs, and
 * the service requests carry the access token as a bearer header. The object itself holds only the
 * base address and the limits, so requests running at the same time do not affect one another.
 */
#include "backendapi.h"

#include "answerdecoding.h"
#include "formencoding.h"
#include "httpexchange.h"


namespace {

using Form = QList<std::pair<QString, QString>>;

const std::pair<QByteArray, QByteArray> formContentType{"Content-Type",
                                                        "application/x-www-form-urlencoded; charset=utf-8"};
const std::pair<QByteArray, QByteArray> acceptJson{"Accept", "application/json"};

std::pair<QByteArray, QByteArray> bearer(const QString &accessToken)
{
    return {"Authorization", "Bearer " + accessToken.toUtf8()};
}

} // namespace

// The request is taken by value so that the stall limit can be added here, in the one place all
// requests pass.
void BackendApi::send(HttpRequest request, const QObject *receiver, Done done) const
{
    request.stallLimitMs = m_stallLimitMs;
    HttpExchange::start(request, maxAnswerBytes, receiver, [done = std::move(done)](const HttpOutcome &outcome) {
        // The HTTP status is not looked at: an error status with a JSON object as its body reaches
        // the caller as an answer. The body is decoded only after a full exchange; otherwise the
        // exchange's own message goes along, and an empty one selects the standard sentence.
        done(outcome.failure == ApiResult::Failure::None ? decodeAnswer(outcome.body, outcome.contentType)
                                                         : ApiResult::failed(outcome.failure, outcome.failureMessage));
    });
}

// A limit of zero or less means no limit, because HttpExchange starts a timer only for a positive
// one.
BackendApi::BackendApi(QString baseUrlApi, int serviceDetailLimitMs, int stallLimitMs)
    : m_baseUrlApi(std::move(baseUrlApi))
    , m_serviceDetailLimitMs(serviceDetailLimitMs)
    , m_stallLimitMs(stallLimitMs)
{
}

void BackendApi::login(const QString &email, const QString &password, const QObject *receiver, Done done) const
{
    const Form form{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    send({"POST", QUrl(m_baseUrlApi + QLatin1String("/login")), {formContentType}, encodeForm(form)}, receiver,
         std::move(done));
}

void BackendApi::mobileLogin(const QString &email, const QString &givenName, const QString &familyName,
                             const QString &avatar, const QString &oauthUid, const QObject *receiver, Done done) const
{
    const Form form{
        {QStringLiteral("email"), email},
        {QStringLiteral("given_name"), givenName},
        {QStringLiteral("family_name"), familyName},
        {QStringLiteral("avatar"), avatar},
        {QStringLiteral("oauth_uid"), oauthUid},
        {QStringLiteral("oauth_provider"), QStringLiteral("google")},
    };
    send({"POST", QUrl(m_baseUrlApi + QLatin1String("/mobilelogin")), {formContentType}, encodeForm(form)}, receiver,
         std::move(done));
}

void BackendApi::loginWithApple(const QString &code, const QObject *receiver, Done done) const
{
    // The code travels in the field named id_token, so the parameter's name and the field's
    // differ.
    const Form form{{QStringLiteral("id_token"), code}, {QStringLiteral("oauth_provider"), QStringLiteral("apple")}};
    send({"POST", QUrl(m_baseUrlApi + QLatin1String("/loginwithapple")), {formContentType}, encodeForm(form)},
         receiver, std::move(done));
}

void BackendApi::getSocialLogin(const QObject *receiver, Done done) const
{
    send({"GET", QUrl(m_baseUrlApi + QLatin1String("/getsocialloginurl")),
          {{"Content-Type", "application/json"}, acceptJson}, {}},
         receiver, std::move(done));
}

void BackendApi::getServices(const QString &accessToken, const QObject *receiver, Done done) const
{
    send({"GET", QUrl(m_baseUrlApi + QLatin1String("/services")), {bearer(accessToken)}, {}}, receiver,
         std::move(done));
}

QUrl BackendApi::serviceDetailUrl(const QString &serviceId, const QString &userId) const
{
    // Service 12 and user 7 end the address with serviceid=12&userid=7.
    return QUrl(m_baseUrlApi + QLatin1String("/addon-modules/quelbinvpn?action=getservice&serviceid=") + serviceId
                + QLatin1String("&userid=") + userId);
}

void BackendApi::getServiceDetail(const QString &serviceId, const QString &userId, const QString &accessToken,
                                  bool connectionScreenForm, const QObject *receiver, Done done) const
{
    HttpRequest request{"GET", serviceDetailUrl(serviceId, userId), {bearer(accessToken)}, {}};
    // Both forms use the same address and token. Only the connection screen's form sets a limit on
    // the whole request here; the stall limit applies to both, since send adds it.
    if (connectionScreenForm) {
        request.headers.append(acceptJson);
        request.timeLimitMs = m_serviceDetailLimitMs;
    }
    send(request, receiver, std::move(done));
}
