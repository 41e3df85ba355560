#pragma once

#include <QProcessEnvironment>
#include <QString>

// The up command of every OpenVPN server. A server makes its tun device in
// the simulation's own network, where its clients are, and there the
// device's address would be a local one that every client reaches without a
// tunnel. This moves the device into the provider's network behind the
// servers (TunnelNetwork, opened by `networkPath`) and gives it there what
// the move clears: the address and netmask OpenVPN chose, its MTU, and "up".
// `openvpnEnvironment` holds what OpenVPN hands its up command (dev,
// ifconfig_local, ifconfig_netmask, tun_mtu).
bool moveTunnelDevice(const QString &networkPath, const QProcessEnvironment &openvpnEnvironment, QString *error);
