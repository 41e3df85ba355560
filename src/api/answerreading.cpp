/*
 * Reads single facts out of decoded JSON. A value of an unexpected type gives false, an empty
 * result or nullopt, so callers need no error path. The functions share no state and can be called
 * in any order.
 */
#include "answerreading.h"

#include <QUrl>

bool Envelope::isSuccess(const QJsonObject &answer)
{
    const QJsonValue success = answer.value(QLatin1String("success"));
    return success.isBool() && success.toBool();
}

QString Envelope::message(const QJsonObject &answer)
{
    return answer.value(QLatin1String("message")).toString();
}

QJsonArray usableServers(const QJsonArray &servers)
{
    QJsonArray usable;
    for (const QJsonValue &entry : servers) {
        if (!entry.isObject())
            continue;
        const QJsonObject server = entry.toObject();
        const QJsonValue status = server.value(QLatin1String("status"));
        const QJsonValue serverStatus = server.value(QLatin1String("server_status"));
        // The two tests treat absence differently: an entry without a status is dropped, one
        // without a server_status is kept.
        const bool online = status.isString() && status.toString() == QLatin1String("Online");
        const bool disabled = serverStatus.isString() && serverStatus.toString() == QLatin1String("Disabled");
        if (online && !disabled)
            usable.append(server);
    }
    return usable;
}

std::optional<qint64> entryId(const QJsonObject &entry)
{
    const QJsonValue id = entry.value(QLatin1String("id"));
    if (!id.isDouble())
        return std::nullopt;
    // For 1.5 this gives 0, which differs from 1.5, so the result is nullopt; a real id of 0
    // compares equal and is kept.
    const qint64 integer = id.toInteger();
    // toInteger() gives 0 for a number that is not a whole qint64.
    if (double(integer) != id.toDouble())
        return std::nullopt;
    return integer;
}

QString flagAddress(const QJsonObject &server)
{
    const QString flag = server.value(QLatin1String("flag")).toString();
    // Only a network-path reference keeps "https:" as the scheme and names a host.
    if (!flag.startsWith(QLatin1String("//")))
        return {};
    // Strict parsing leaves a malformed address invalid, where Qt's default mode would try to
    // repair it.
    const QUrl address(QStringLiteral("https:") + flag, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return {};
    return address.toString(QUrl::FullyEncoded);
}
