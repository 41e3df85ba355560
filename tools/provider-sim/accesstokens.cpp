/*
 * Keeps each issued token as a key in one hash; issuing again leaves the account's earlier tokens
 * valid, and an unknown token yields nullopt.
 */
#include "accesstokens.h"

#include "randomtoken.h"

QString AccessTokens::issue(int accountId)
{
    const QString token = randomToken();
    m_accounts.insert(token, accountId);
    return token;
}

std::optional<int> AccessTokens::accountFor(const QString &token) const
{
    const auto found = m_accounts.constFind(token);
    return found == m_accounts.cend() ? std::nullopt : std::optional(found.value());
}
