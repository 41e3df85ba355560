/*
 * Sets up or takes back what belongs to the tunnel device named in `dev`, as `script_type` tells.
 * The device's own routes decide whether the IPv6 guard is needed and whether its DNS servers
 * answer for every name. On the way up a failed step is printed and remembered while the later
 * ones are still tried, and the exit status carries the sum.
 */
#include "openvpnhook.h"

#include "pusheddns.h"
#include "resolvedlink.h"
#include "runlaunch.h"
#include "tunnelendpoint.h"
#include "tunnelroutes.h"

#include <QTextStream>

#include <net/if.h>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void say(const QString &line)
{
    // Qt::endl flushes, so that the line is out before the next step begins, even if that step
    // takes long.
    out() << "tavrinvpn-helper: " << line << Qt::endl;
}

bool reportResolved(ResolvedLink::Outcome outcome, const QString &done, const QString &error)
{
    switch (outcome) {
    case ResolvedLink::Outcome::Done:
        say(done);
        return true;
    case ResolvedLink::Outcome::ResolvedAbsent:
        say(QStringLiteral("systemd-resolved is not running: the tunnel's DNS servers are not used, "
                           "names are looked up as before"));
        return true;
    case ResolvedLink::Outcome::Failed:
        break;
    }
    say(QStringLiteral("systemd-resolved refused the tunnel's DNS settings: %1").arg(error));
    return false;
}

// Tells the helper service what it pings to check the tunnel. Without the
// file the tunnel works all the same, unchecked.
void leaveEndpointForService(const QProcessEnvironment &environment)
{
    const QString path = environment.value(RunLaunch::tunnelFileVariable);
    QString error;
    if (!path.isEmpty() && !TunnelEndpoint::fromEnvironment(environment).write(path, &error))
        say(QStringLiteral("the tunnel cannot be checked for traffic: %1").arg(error));
}

bool routeUp(const QString &device, int interfaceIndex, const QProcessEnvironment &environment)
{
    leaveEndpointForService(environment);
    bool succeeded = true;
    QString error;
    const std::optional<bool> carriesDefault = TunnelRoutes::carriesIpv4Default(device, &error);
    if (!carriesDefault) {
        say(error);
        succeeded = false;
    }
    // Unknown counts as no: unless the default route is known to be in the tunnel, neither the
    // guard nor DNS for every name is set.
    const bool routesAll = carriesDefault.value_or(false);
    if (routesAll) {
        const std::optional<bool> carriesIpv6 = TunnelRoutes::carriesGlobalIpv6(device, &error);
        // There are three answers: false asks for the guard, true needs nothing, and an empty one
        // is a failure. A guard that cannot be added ends in the second branch too, so `error` is
        // printed for both.
        if (carriesIpv6 == false && TunnelRoutes::addIpv6Guard(device, &error)) {
            say(QStringLiteral("global IPv6 goes into %1, which carries no IPv6 to the world: it cannot go around "
                               "the tunnel")
                    .arg(device));
        } else if (carriesIpv6 != true) {
            say(error);
            succeeded = false;
        }
    }

    const PushedDns dns = PushedDns::fromEnvironment(environment);
    // Without servers, pushed search domains are not applied either. An earlier failure still
    // reaches the exit status.
    if (dns.servers.isEmpty()) {
        say(QStringLiteral("the server pushed no DNS servers: names are looked up as before"));
        return succeeded;
    }
    QStringList servers;
    for (const QHostAddress &server : dns.servers)
        servers.append(server.toString());
    QString applied = QStringLiteral("DNS of %1: %2").arg(device, servers.join(u' '));
    if (!dns.searchDomains.isEmpty())
        applied += QStringLiteral(", domains ") + dns.searchDomains.join(u' ');
    if (routesAll)
        applied += QStringLiteral(", for every name");
    const ResolvedLink link(interfaceIndex);
    // `error` is passed by reference, so the text that apply leaves is seen whichever argument is
    // evaluated first. The call stands left of && so that DNS is set even when a route step has
    // failed.
    return reportResolved(link.apply(dns, routesAll, &error), applied, error) && succeeded;
}

// Both steps are tried whatever the first one does; the caller exits with 0 either way.
void routePreDown(const QString &device, int interfaceIndex)
{
    TunnelRoutes::removeIpv6Guard(device);
    QString error;
    const ResolvedLink link(interfaceIndex);
    if (link.revert(&error) == ResolvedLink::Outcome::Failed)
        say(QStringLiteral("systemd-resolved did not take back the DNS of %1: %2").arg(device, error));
}

} // namespace

int runOpenVpnHook(const QProcessEnvironment &environment)
{
    const QString scriptType = environment.value(QStringLiteral("script_type"));
    const QString device = environment.value(QStringLiteral("dev"));
    // Gives 0 for a name that no interface has, an unset `dev` included.
    const int interfaceIndex = int(::if_nametoindex(device.toLocal8Bit().constData()));
    if (interfaceIndex == 0) {
        say(QStringLiteral("there is no tunnel device \"%1\"").arg(device));
        return scriptType == QStringLiteral("route-pre-down") ? 0 : 1;
    }
    if (scriptType == QStringLiteral("route-up"))
        return routeUp(device, interfaceIndex, environment) ? 0 : 1;
    if (scriptType == QStringLiteral("route-pre-down")) {
        routePreDown(device, interfaceIndex);
        return 0;
    }
    say(QStringLiteral("not run as OpenVPN's route-up or route-pre-down command"));
    return 1;
}
