#pragma once

#include <QLatin1StringView>
#include <QStringView>

// The markers in OpenVPN's output that say what a run's tunnel is doing, as
// both halves of the client read them: the client for what the screen
// shows, the privileged helper for when it watches and heals a tunnel.
//
// Each marker is looked for in the message of one line of a run's own
// output (the line after OpenVPN's time stamp, OpenVpnOutput::messageOf).
// OpenVPN starts every message with words of its own, and text a peer
// controls (a certificate subject, a pushed option, the peer's common name
// in "[name] ...") only ever follows them, so a marker that must be the whole
// message, or its start, cannot be faked by a server.
namespace OpenVpnMarkers {

enum class Match { WholeMessage, MessageStart };

struct Marker
{
    QLatin1StringView text;
    Match match;

    bool foundIn(QStringView message) const
    {
        return match == Match::WholeMessage ? message == text : message.startsWith(text);
    }
};

// "Initialization Sequence Completed" (also "... With Errors", when a route
// or address could not be set: the tunnel is up all the same), at the first
// start and after every restart.
bool saysTunnelUp(QStringView message);

// OpenVPN has taken the tunnel down and starts it again: its soft restart
// after a lost peer ("SIGUSR1[soft,ping-restart] received, process
// restarting"), after a TLS error or a server's restart request, or on a
// SIGUSR1 or SIGHUP from outside ("SIGUSR1[hard,] received, process
// restarting"). Printed once the old tunnel is down.
bool saysRestarting(QStringView message);

} // namespace OpenVpnMarkers
