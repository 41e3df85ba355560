#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The access tokens handed out at sign-in, each standing for one account.
// They live in memory only: a restart of the simulation signs everyone out.
class AccessTokens
{
public:
    // A new random token for the account.
    QString issue(int accountId);

    // The account a token stands for, if it was issued.
    std::optional<int> accountFor(const QString &token) const;

private:
    QHash<QString, int> m_accounts;
};
