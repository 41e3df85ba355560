/*
 * Takes headers, form fields and the bearer token out of a request. Both field readers leave the
 * decoding to parseFormBody, and formFields and bearerToken find their header through
 * requestHeader.
 */
#include "httprequests.h"

#include "formbody.h"

#include <QHttpServerRequest>

QByteArray requestHeader(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QHash<QString, QString> formFields(const QHttpServerRequest &request)
{
    // Parameters such as "; charset=UTF-8" are cut off before the comparison. A missing header
    // leaves an empty type, hence no fields.
    const QByteArray type = requestHeader(request, "Content-Type").split(';').first().trimmed();
    if (type.compare("application/x-www-form-urlencoded", Qt::CaseInsensitive) != 0)
        return {};
    return parseFormBody(request.body());
}

QHash<QString, QString> queryFields(const QHttpServerRequest &request)
{
    return parseFormBody(request.url().query(QUrl::FullyEncoded).toLatin1());
}

QString bearerToken(const QHttpServerRequest &request)
{
    const QByteArray authorization = requestHeader(request, "Authorization").trimmed();
    const QByteArray scheme = QByteArrayLiteral("Bearer ");
    if (!authorization.startsWith(scheme))
        return {};
    return QString::fromLatin1(authorization.mid(scheme.size()).trimmed());
}
