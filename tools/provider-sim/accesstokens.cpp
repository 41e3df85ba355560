#include "accesstokens.h"

#include <QRandomGenerator>

namespace {

constexpr int tokenLength = 48;
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

QString AccessTokens::issue(int accountId)
{
    QString token;
    token.reserve(tokenLength);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < tokenLength; ++i)
        token.append(QLatin1Char(alphabet[random->bounded(int(sizeof alphabet) - 1)]));
    m_accounts.insert(token, accountId);
    return token;
}

std::optional<int> AccessTokens::accountFor(const QString &token) const
{
    const auto found = m_accounts.constFind(token);
    return found == m_accounts.cend() ? std::nullopt : std::optional(found.value());
}
