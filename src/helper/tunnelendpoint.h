#pragma once

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// The far end of a tunnel as OpenVPN's route-up hook learns it and hands it
// to the helper service: the tunnel's device and the gateway inside it (the
// pushed route-gateway, or the peer of a point-to-point tunnel), which the
// service pings through the device to tell whether the tunnel carries
// traffic. The hook writes it into the run's root-only folder, where the
// service reads it once OpenVPN says the tunnel is up.
struct TunnelEndpoint
{
    QString device;
    QHostAddress gateway; // null when OpenVPN named no IPv4 gateway

    // OpenVPN's variables for its hooks: dev, route_vpn_gateway, ifconfig_remote.
    static TunnelEndpoint fromEnvironment(const QProcessEnvironment &environment);
    // nullopt when the file is missing or unreadable.
    static std::optional<TunnelEndpoint> read(const QString &path);

    // Replaces the file whole, readable by its owner alone; false with
    // `error` set when it cannot be written.
    bool write(const QString &path, QString *error) const;
};
