/*
 * Reads the last service id from its stored text and clears the sign-in keys from the session
 * store.
 */
#include "account.h"

#include "sessionstore.h"

#include <QRegularExpression>

std::optional<qint64> Account::storedServiceId(const SessionStore &store)
{
    const std::optional<QString> text = store.value(SessionKey::serviceId);
    if (!text)
        return 0;
    // Digits with an optional sign, nothing else (no spaces, no hex).
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(*text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 id = text->toLongLong(&ok, 10);
    // The pattern sets no length limit: 9223372036854775808 matches but exceeds qint64, so ok is
    // false and the result is nullopt.
    return ok ? std::optional(id) : std::nullopt;
}

void Account::signOut(SessionStore &store)
{
    store.remove(SessionKey::accessToken);
    store.remove(SessionKey::serverId);
    store.remove(SessionKey::serviceId);
    store.remove(SessionKey::isConnected);
}
