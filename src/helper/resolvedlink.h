#pragma once

#include "pusheddns.h"

#include <QString>

// The DNS settings of one network link in systemd-resolved, over its D-Bus
// API on the system bus (org.freedesktop.resolve1.Manager).
class ResolvedLink
{
public:
    explicit ResolvedLink(int interfaceIndex);

    enum class Outcome { Done, ResolvedAbsent, Failed };

    // Puts the servers and search domains on the link. `routesAllNames` adds
    // the routing domain "~." and makes the link resolved's default route,
    // so that every name is looked up through it.
    Outcome apply(const PushedDns &dns, bool routesAllNames, QString *error) const;
    // Gives the link back to resolved's own settings.
    Outcome revert(QString *error) const;

private:
    const int m_interfaceIndex;
};
