/*
 * Takes a tun device that OpenVPN has just made into another network namespace and configures it
 * there. The steps depend on their order: the values come from the environment, the device is
 * pushed across, the process follows it, and only then are address and MTU set.
 */
#include "tunneldevice.h"

#include "ipcommand.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

bool moveTunnelDevice(const QString &networkPath, const QProcessEnvironment &openvpnEnvironment, QString *error)
{
    const QString device = openvpnEnvironment.value(QStringLiteral("dev"));
    const QString address = openvpnEnvironment.value(QStringLiteral("ifconfig_local"));
    const QString netmask = openvpnEnvironment.value(QStringLiteral("ifconfig_netmask"));
    const QString mtu = openvpnEnvironment.value(QStringLiteral("tun_mtu"));
    if (device.isEmpty() || address.isEmpty() || netmask.isEmpty() || mtu.isEmpty()) {
        *error = QStringLiteral("OpenVPN named no tun device with an address and a netmask "
                                "(dev, ifconfig_local, ifconfig_netmask, tun_mtu)");
        return false;
    }
    // Runs before setns: ip finds the device by name only in the namespace that still holds it.
    if (!runIp({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), device, QStringLiteral("netns"),
                networkPath},
               error))
        return false;

    // This process has no other work: it stays in the provider's network.
    const int network = ::open(QFile::encodeName(networkPath).constData(), O_RDONLY | O_CLOEXEC);
    if (network < 0 || ::setns(network, CLONE_NEWNET) != 0) {
        *error = QStringLiteral("cannot enter the provider's network %1: %2")
                     .arg(networkPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::close(network);
    return runIp({QStringLiteral("address"), QStringLiteral("add"), address + u'/' + netmask, QStringLiteral("dev"),
                  device},
                 error)
           && runIp({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), device, QStringLiteral("mtu"),
                     mtu, QStringLiteral("up")},
                    error);
}
