/*
 * Finds a key's declared type by scanning SessionKey::all for its exact name.
 */
#include "sessionkeys.h"

std::optional<SessionValueType> sessionKeyType(const QString &name)
{
    for (const SessionKey::Declared &key : SessionKey::all) {
        if (name == QLatin1String(key.name))
            return key.type;
    }
    return std::nullopt;
}
