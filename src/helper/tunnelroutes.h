#pragma once

#include <QString>

#include <optional>

// The routes of a tunnel device as the kernel holds them, and the route that
// keeps the user's IPv6 traffic from going around a tunnel without IPv6. The
// `ip` program does the work (OpenVPN itself uses it too).
namespace TunnelRoutes {

// Whether the device carries the IPv4 default route: a default route, or
// both halves 0.0.0.0/1 and 128.0.0.0/1 (OpenVPN's "def1"). nullopt when the
// routing table cannot be read.
std::optional<bool> carriesIpv4Default(const QString &device, QString *error);

// Routes the global IPv6 unicast range (2000::/3) into the device. The route
// vanishes with the device. False with `error` set when it cannot be added
// while the device handles IPv6 at all.
bool addIpv6Guard(const QString &device, QString *error);
// Removes that route again; no route is no error.
void removeIpv6Guard(const QString &device);

} // namespace TunnelRoutes
