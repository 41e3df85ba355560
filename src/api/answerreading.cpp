#include "answerreading.h"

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
        const bool online = status.isString() && status.toString() == QLatin1String("Online");
        const bool disabled = serverStatus.isString() && serverStatus.toString() == QLatin1String("Disabled");
        if (online && !disabled)
            usable.append(server);
    }
    return usable;
}
