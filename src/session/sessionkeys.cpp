#include "sessionkeys.h"

#include <QHash>

std::optional<SessionValueType> sessionKeyType(const QString &key)
{
    static const QHash<QString, SessionValueType> declaredTypes = {
        {SessionKey::accessToken, SessionValueType::Text},
        {SessionKey::email, SessionValueType::Text},
        {SessionKey::userId, SessionValueType::Text},
        {SessionKey::serviceId, SessionValueType::Text},
        {SessionKey::serverId, SessionValueType::Integer},
        {SessionKey::isConnected, SessionValueType::Integer},
        {SessionKey::clickFromServer, SessionValueType::Integer},
        {SessionKey::isClickFromLocation, SessionValueType::Integer},
        {SessionKey::duration, SessionValueType::Integer},
        {SessionKey::previousServerId, SessionValueType::Integer},
        {SessionKey::firstTimeLogin, SessionValueType::Integer},
        {SessionKey::numberOfServices, SessionValueType::Integer},
        {SessionKey::darkMode, SessionValueType::Flag},
    };
    const auto found = declaredTypes.constFind(key);
    if (found == declaredTypes.cend())
        return std::nullopt;
    return *found;
}
