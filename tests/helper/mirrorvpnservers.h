#pragma once

#include "pushingvpnserver.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class ProfileMaterial;

// Real OpenVPN servers on 127.0.0.1 that speak what one client profile
// speaks, so that a provider's profile can bring a tunnel up as it is: one
// server for every port and protocol its remote options name, with the
// profile's device type, HMAC digest, control channel key (tls-auth in the
// other direction, tls-crypt, tls-crypt-v2), compression and fragmenting, a
// certificate that its verify-x509-name accepts, and client certificates
// asked for only when the profile has one. Each takes any user name and
// password and pushes `pushes`.
class MirrorVpnServers
{
public:
    // Reads the profile (as the provider wrote it) and starts the servers;
    // false with the reason when one does not start.
    bool start(const QString &profile, const ProfileMaterial &material, const QStringList &pushes, QString *error);

    // The address every server's subnet starts with, for the pushes: the
    // servers have 10.61.N.0/24, N from 1 on.
    static constexpr char subnetPrefix[] = "10.61.";

private:
    QTemporaryDir m_folder; // the servers' certificates
    std::vector<std::unique_ptr<PushingVpnServer>> m_servers;
};
