#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class RunFolder;

// How the helper starts OpenVPN for a run.
namespace RunLaunch {

// The switch that turns the helper program into OpenVPN's hook.
inline constexpr QLatin1StringView hookSwitch("--openvpn-hook");
// The variable that names the hook the file of the run's folder where it
// leaves the tunnel's device and gateway.
inline constexpr QLatin1StringView tunnelFileVariable("TAVRINVPN_TUNNEL_FILE");

// The client's arguments (tunnel/openvpnlaunch.h) for the folder's files, and
// the helper's own: `hookProgram` with the hook switch as OpenVPN's
// route-up and route-pre-down command, the folder's tunnel file for them,
// the mark of OpenVPN's own packets (TunnelOnlyRules::openVpnMark), the
// folder's passphrase file, and the system bus address for the hooks when
// the helper was given one.
QStringList arguments(const RunFolder &folder, int profileVerbosity, const QString &hookProgram);

// The environment OpenVPN (and so the hook) gets: nothing of the helper's
// own but the system bus address when the helper was given one.
QProcessEnvironment environment();

} // namespace RunLaunch
