#pragma once

#include "randomtoken.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

// Random codes the simulation hands out, each standing for a grant (an
// account, a sign-in under way) until its lifetime ends. They live in memory
// only, like the access tokens.
template <typename Grant>
class IssuedCodes
{
public:
    explicit IssuedCodes(std::chrono::seconds lifetime) : m_lifetime(lifetime) {}

    QString issue(const Grant &grant)
    {
        m_entries.removeIf([](const std::pair<const QString &, Entry &> &entry) { return entry.second.expiry.hasExpired(); });
        const QString code = randomToken();
        m_entries.insert(code, {grant, QDeadlineTimer(m_lifetime)});
        return code;
    }

    // The grant of a code that was issued and has not expired; it stays valid.
    std::optional<Grant> find(const QString &code) const
    {
        const auto found = m_entries.constFind(code);
        if (found == m_entries.cend() || found->expiry.hasExpired())
            return std::nullopt;
        return found->grant;
    }

    // The same for a one-time code: it is gone after this, valid or not.
    std::optional<Grant> take(const QString &code)
    {
        std::optional<Grant> grant = find(code);
        m_entries.remove(code);
        return grant;
    }

private:
    struct Entry
    {
        Grant grant;
        QDeadlineTimer expiry;
    };

    std::chrono::seconds m_lifetime;
    QHash<QString, Entry> m_entries;
};
