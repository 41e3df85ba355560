/*
 * Signs in to the provider and reads one service, making blocking calls out of the client's
 * asynchronous requests. Both requests go through one helper, which runs a local event loop until
 * the answer arrives and turns a failure or a refusal into nullopt and a message. The service
 * request and the stored session both use the token and user id from the sign-in, so signing in
 * comes first.
 */
#include "demosignin.h"

#include "api/backendapi.h"
#include "session/sessionstore.h"

#include <QEventLoop>
#include <QObject>

#include <functional>

namespace {

// Runs one request to its answer; the answer object when it says `success`.
std::optional<QJsonObject> successfulAnswer(const std::function<void(const QObject *, BackendApi::Done)> &request,
                                            const char *what, QString *error)
{
    QEventLoop loop;
    QObject receiver;
    ApiResult result;
    // The callback writes to locals of this function, which stay alive because it returns only
    // after the loop has quit. The answer has to come while exec() runs, as an earlier quit() has
    // no effect.
    request(&receiver, [&](const ApiResult &answered) {
        result = answered;
        loop.quit();
    });
    loop.exec();
    if (!result.answer) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), result.failureMessage);
        return std::nullopt;
    }
    // A missing or non-boolean `success` reads as false and so counts as a refusal.
    if (!result.answer->value(QLatin1String("success")).toBool()) {
        *error = QStringLiteral("%1 refused: %2")
                     .arg(QLatin1String(what), result.answer->value(QLatin1String("message")).toString());
        return std::nullopt;
    }
    return result.answer;
}

} // namespace

std::optional<SignedIn> DemoSignIn::signIn(const QString &baseUrlApi, const QString &email, const QString &password,
                                           QString *error)
{
    const BackendApi api(baseUrlApi);
    const std::optional<QJsonObject> answer = successfulAnswer(
        [&](const QObject *receiver, BackendApi::Done done) { api.login(email, password, receiver, done); },
        "sign-in", error);
    if (!answer)
        return std::nullopt;
    const QJsonObject user = answer->value(QLatin1String("user")).toObject();
    // The id arrives as a JSON number and is kept as text; a missing one becomes "0".
    return SignedIn{user.value(QLatin1String("email")).toString(),
                    answer->value(QLatin1String("access_token")).toString(),
                    QString::number(user.value(QLatin1String("id")).toInteger())};
}

std::optional<QJsonObject> DemoSignIn::serviceDetail(const QString &baseUrlApi, const SignedIn &account,
                                                     qint64 serviceId, QString *error)
{
    const BackendApi api(baseUrlApi);
    const std::optional<QJsonObject> answer = successfulAnswer(
        [&](const QObject *receiver, BackendApi::Done done) {
            api.getServiceDetail(QString::number(serviceId), account.userId, account.accessToken, true, receiver,
                                 done);
        },
        "service detail", error);
    if (!answer)
        return std::nullopt;
    // An answer without a `service` object gives an empty object here, not nullopt.
    return answer->value(QLatin1String("service")).toObject();
}

void DemoSignIn::storeSession(SessionStore &store, const SignedIn &account, qint64 serviceId)
{
    store.set(SessionKey::accessToken, account.accessToken);
    store.set(SessionKey::email, account.email);
    store.set(SessionKey::userId, account.userId);
    store.set(SessionKey::firstTimeLogin, 1);
    store.set(SessionKey::serviceId, QString::number(serviceId));
}
