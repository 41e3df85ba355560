#pragma once

#include "answerreading.h"
#include "apiresult.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

struct HttpRequest;

// The six requests of the provider's backend. Every address is BASEURL_API
// followed by the path, joined as plain text. Each request opens its own
// connection (no cookies, nothing reused) and is never retried; redirects are
// not followed. The answer arrives on a later turn of the event loop; when
// `receiver` (never null) is destroyed first, the request ends and `done` is
// not called.
class BackendApi
{
public:
    using Done = std::function<void(const ApiResult &)>;

    // The longest answer body the client reads.
    static constexpr qint64 maxAnswerBytes = 8 * 1024 * 1024;
    // The connection screen's time limit for the service detail.
    static constexpr int serviceDetailTimeoutMs = 20000;
    // Every request ends with a timeout once no byte has arrived for this
    // long: it guards against a server that stalls (accepts and never answers,
    // or stops midway), not against a slow answer that keeps moving.
    static constexpr int stallTimeoutMs = 60000;

    // The limits replace the 20 and 60 seconds only where a test cannot wait
    // that long.
    explicit BackendApi(QString baseUrlApi = {}, int serviceDetailLimitMs = serviceDetailTimeoutMs,
                        int stallLimitMs = stallTimeoutMs);

    // The client's one request layer is made before the configuration file
    // is read; it is pointed at BASEURL_API once it is.
    void setBaseUrl(const QString &baseUrlApi) { m_baseUrlApi = baseUrlApi; }

    void login(const QString &email, const QString &password, const QObject *receiver, Done done) const;
    // Fields in this order: email, given_name, family_name, avatar, oauth_uid; oauth_provider is "google".
    void mobileLogin(const QString &email, const QString &givenName, const QString &familyName, const QString &avatar,
                     const QString &oauthUid, const QObject *receiver, Done done) const;
    void loginWithApple(const QString &code, const QObject *receiver, Done done) const;
    void getSocialLogin(const QObject *receiver, Done done) const;
    void getServices(const QString &accessToken, const QObject *receiver, Done done) const;
    // The service-detail address: the ids are inserted as they are, unescaped.
    QUrl serviceDetailUrl(const QString &serviceId, const QString &userId) const;
    // connectionScreenForm: with "Accept: application/json" and the time limit.
    void getServiceDetail(const QString &serviceId, const QString &userId, const QString &accessToken,
                          bool connectionScreenForm, const QObject *receiver, Done done) const;

private:
    void send(HttpRequest request, const QObject *receiver, Done done) const;

    QString m_baseUrlApi;
    int m_serviceDetailLimitMs;
    int m_stallLimitMs;
};
