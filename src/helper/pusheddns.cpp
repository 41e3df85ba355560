/*
 * Collects DNS servers and search domains from OpenVPN's numbered variables, dropping duplicates.
 */
#include "pusheddns.h"

PushedDns PushedDns::fromEnvironment(const QProcessEnvironment &environment)
{
    PushedDns dns;
    // The first missing number ends the scan: with 1, 2 and 4 set, 4 is not read.
    for (int index = 1;; ++index) {
        const QString key = QStringLiteral("foreign_option_%1").arg(index);
        if (!environment.contains(key))
            break;
        const QStringList words = environment.value(key).split(u' ', Qt::SkipEmptyParts);
        if (words.size() != 3 || words[0] != QStringLiteral("dhcp-option"))
            continue;
        const QString &kind = words[1];
        const QString &value = words[2];
        if (kind == QStringLiteral("DNS") || kind == QStringLiteral("DNS6")) {
            const QHostAddress address(value);
            if (!address.isNull() && !dns.servers.contains(address))
                dns.servers.append(address);
        } else if (kind == QStringLiteral("DOMAIN") || kind == QStringLiteral("DOMAIN-SEARCH")) {
            // Lower case makes "Corp.example" and "corp.example" one entry.
            const QString domain = value.toLower();
            if (!dns.searchDomains.contains(domain))
                dns.searchDomains.append(domain);
        }
    }
    return dns;
}
