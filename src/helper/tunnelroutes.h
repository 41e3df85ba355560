#pragma once

#include <QString>

#include <optional>

// The routes of a tunnel device as the kernel holds them, and the route that
// keeps the user's IPv6 traffic from going around a tunnel that does not
// carry it. The
// `ip` program does the work (OpenVPN itself uses it too).
namespace TunnelRoutes {

// Whether the device carries the IPv4 default route: a default route, or
// both halves 0.0.0.0/1 and 128.0.0.0/1 (OpenVPN's "def1"). nullopt when the
// routing table cannot be read.
std::optional<bool> carriesIpv4Default(const QString &device, QString *error);
// Whether the device carries IPv6 to the world: a default route, 2000::/3,
// or both halves ::/1 and 8000::/1. An IPv6 address of the tunnel alone does
// not: a server may push one with IPv4-only "redirect-gateway def1". nullopt
// when the routing table cannot be read.
std::optional<bool> carriesGlobalIpv6(const QString &device, QString *error);

// Routes the global IPv6 unicast range (2000::/3) into the device. The route
// vanishes with the device. False with `error` set when it cannot be added
// while the device handles IPv6 at all.
bool addIpv6Guard(const QString &device, QString *error);
// Removes that route again; no route is no error.
void removeIpv6Guard(const QString &device);

} // namespace TunnelRoutes
