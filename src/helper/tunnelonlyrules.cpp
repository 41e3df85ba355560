#include "tunnelonlyrules.h"

#include "systemprogram.h"

#include <QRegularExpression>

namespace {

// Adding the table first makes the delete that follows succeed when there
// is none; both go in the same transaction as what comes after them.
QString replacing()
{
    return QStringLiteral("table inet %1\ndelete table inet %1\n").arg(TunnelOnlyRules::tableName);
}

// Neighbour discovery: router solicitation and advertisement, neighbour
// solicitation and advertisement, redirect (ICMPv6 133 to 137). Without it
// the link's IPv6 neighbours, routers among them, cannot be found, and a
// server reached over IPv6 could not be reached at all.
const QString neighbourDiscovery = QStringLiteral(
    "icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } "
    "accept\n");

const QString nft = QStringLiteral("nft");
const QStringList fromInput{QStringLiteral("-f"), QStringLiteral("-")};

// nft says what went wrong in its first line; the lines after it repeat the
// input around each fault.
QString failureOf(const SystemProgram::Result &result)
{
    if (result.succeeded)
        return {};
    return result.problem.isEmpty() ? QStringLiteral("nft failed") : result.problem.section(u'\n', 0, 0);
}

} // namespace

bool TunnelOnlyRules::isDeviceName(const QString &name)
{
    static const QRegularExpression deviceName(QStringLiteral("^[A-Za-z0-9_.-]{1,15}$"));
    return deviceName.match(name).hasMatch() && name != u'.' && name != QStringLiteral("..");
}

QString TunnelOnlyRules::ruleset(const QStringList &tunnelDevices)
{
    QStringList quoted;
    for (const QString &device : tunnelDevices) {
        if (isDeviceName(device))
            quoted.append(u'"' + device + u'"');
    }
    const QString tunnels = quoted.isEmpty() ? QString() : QStringLiteral("{ %1 }").arg(quoted.join(QStringLiteral(", ")));
    QString output = QStringLiteral(
        "type filter hook output priority filter; policy drop;\n"
        "oifname \"lo\" accept\n"
        "meta mark 0x%1 accept\n")
        .arg(openVpnMark, 8, 16, QLatin1Char('0'));
    QString input = QStringLiteral(
        "type filter hook input priority filter; policy drop;\n"
        "iifname \"lo\" accept\n");
    if (!tunnels.isEmpty()) {
        output += QStringLiteral("oifname %1 accept\n").arg(tunnels);
        input += QStringLiteral("iifname %1 accept\n").arg(tunnels);
    }
    // DHCP for IPv4 and IPv6, so that the computer keeps its addresses.
    output += QStringLiteral("udp sport 68 udp dport 67 accept\n"
                             "udp sport 546 udp dport 547 accept\n")
              + neighbourDiscovery;
    // The answers to what went out (OpenVPN's connection above all).
    input += QStringLiteral("ct state established,related accept\n"
                            "udp sport 67 udp dport 68 accept\n"
                            "udp sport 547 udp dport 546 accept\n")
             + neighbourDiscovery;
    return replacing()
           + QStringLiteral("table inet %1 {\nchain output {\n%2}\nchain input {\n%3}\n}\n").arg(tableName, output, input);
}

QString TunnelOnlyRules::removal()
{
    return replacing();
}

void TunnelOnlyRules::change(const QString &input, QObject *receiver, const Done &done)
{
    SystemProgram::start(nft, fromInput, input.toUtf8(), receiver,
                         [done](const SystemProgram::Result &result) { done(failureOf(result)); });
}

bool TunnelOnlyRules::remove(QString *error)
{
    *error = failureOf(SystemProgram::run(nft, fromInput, removal().toUtf8()));
    return error->isEmpty();
}
