#pragma once

#include <QByteArray>

#include <optional>

struct nlmsghdr;

// The ways out of this computer: for IPv4 and IPv6 the default route the
// kernel takes (of those in the main table, the one with the lowest metric),
// leaving out routes into tun and tap devices. Those are what a VPN puts
// there (OpenVPN's own "redirect-gateway" among them), not the way to the
// VPN server, so a tunnel coming and going does not change the way out.
struct DefaultRoutes
{
    struct Route
    {
        int interfaceIndex = 0; // 0 for a multipath route
        QByteArray gateway;     // network order; empty for a route on the link
        QByteArray nextHops;    // a multipath route's next hops, as the kernel gives them
        quint32 metric = 0;

        // The same way out; the metric alone changes nothing.
        bool leadsLike(const Route &other) const
        {
            return interfaceIndex == other.interfaceIndex && gateway == other.gateway && nextHops == other.nextHops;
        }
    };

    std::optional<Route> ipv4;
    std::optional<Route> ipv6;

    bool operator==(const DefaultRoutes &other) const;

    // The kernel's routing table as it is now; nullopt when it cannot be read.
    static std::optional<DefaultRoutes> read();

    // Whether a netlink route message (RTM_NEWROUTE or RTM_DELROUTE) is about
    // such a default route: one of the main table, of either family, not into a
    // tun or tap device.
    static bool concernsTheWayOut(const nlmsghdr *message);
};
