#include "tunnelroutes.h"

#include "systemprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString guardedRange = QStringLiteral("2000::/3");
// Ahead of any route the system has for the range (the kernel's default
// metric is 1024), and beside them rather than in their place.
const QString guardMetric = QStringLiteral("1");

SystemProgram::Result runIp(const QStringList &arguments)
{
    return SystemProgram::run(QStringLiteral("ip"), arguments);
}

// Whether the device has no IPv6: a kernel without IPv6 has no list of
// IPv6 addresses, and a device with IPv6 turned off has none in it. Read
// from the process's own view of the network, which the unit's
// ProcSubset=pid leaves in place (it hides /proc/sys).
bool hasNoIpv6(const QString &device)
{
    QFile addresses(QStringLiteral("/proc/self/net/if_inet6"));
    if (!addresses.open(QIODevice::ReadOnly))
        return true;
    // "fe800000000000000000000000000001 05 40 20 80 tun0": the device last.
    const QByteArray name = device.toUtf8();
    for (const QByteArray &line : addresses.readAll().split('\n')) {
        if (line.simplified().split(' ').constLast() == name)
            return false;
    }
    return true;
}

// Whether one of the device's routes of `family` ("-4" or "-6") is the
// default route or one of `wholes`, or both `halves` are there. nullopt when
// the routing table cannot be read.
std::optional<bool> carriesTheWorld(const QString &device, const QString &family, const QStringList &wholes,
                                    const std::pair<QString, QString> &halves, QString *error)
{
    const SystemProgram::Result routes = runIp({QStringLiteral("-j"), family, QStringLiteral("route"), QStringLiteral("show"),
                                   QStringLiteral("dev"), device});
    const QJsonDocument table = QJsonDocument::fromJson(routes.output);
    if (!routes.succeeded || !table.isArray()) {
        *error = QStringLiteral("cannot read the routes of %1: %2").arg(device, routes.problem);
        return std::nullopt;
    }
    bool firstHalf = false;
    bool secondHalf = false;
    for (const QJsonValue &route : table.array()) {
        const QString destination = route.toObject().value(QLatin1StringView("dst")).toString();
        if (destination == QStringLiteral("default") || wholes.contains(destination))
            return true;
        firstHalf = firstHalf || destination == halves.first;
        secondHalf = secondHalf || destination == halves.second;
    }
    return firstHalf && secondHalf;
}

} // namespace

std::optional<bool> TunnelRoutes::carriesIpv4Default(const QString &device, QString *error)
{
    return carriesTheWorld(device, QStringLiteral("-4"), {QStringLiteral("0.0.0.0/0")},
                           {QStringLiteral("0.0.0.0/1"), QStringLiteral("128.0.0.0/1")}, error);
}

std::optional<bool> TunnelRoutes::carriesGlobalIpv6(const QString &device, QString *error)
{
    return carriesTheWorld(device, QStringLiteral("-6"), {QStringLiteral("::/0"), guardedRange},
                           {QStringLiteral("::/1"), QStringLiteral("8000::/1")}, error);
}

bool TunnelRoutes::addIpv6Guard(const QString &device, QString *error)
{
    const SystemProgram::Result added = runIp({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("replace"),
                                  guardedRange, QStringLiteral("dev"), device, QStringLiteral("metric"), guardMetric});
    if (added.succeeded || hasNoIpv6(device))
        return true;
    *error = QStringLiteral("cannot route %1 into %2: %3").arg(guardedRange, device, added.problem);
    return false;
}

void TunnelRoutes::removeIpv6Guard(const QString &device)
{
    runIp({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("del"), guardedRange, QStringLiteral("dev"), device,
           QStringLiteral("metric"), guardMetric});
}
