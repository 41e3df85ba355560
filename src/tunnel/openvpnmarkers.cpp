#include "openvpnmarkers.h"

#include "openvpnoutput.h"

#include <algorithm>
#include <array>

namespace {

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

struct FailureMarker
{
    Marker marker;
    QLatin1StringView message;
};

constexpr QLatin1StringView maximumConnections("Maximum connection reached. Wait.. or contact support.");

// "... Completed With Errors" when a route or address could not be set: the
// tunnel is up all the same.
constexpr std::array connectedMarkers{
    Marker{QLatin1StringView("Initialization Sequence Completed"), Match::WholeMessage},
    Marker{QLatin1StringView("Initialization Sequence Completed With Errors"), Match::WholeMessage},
};

// Each one found shows its message and stops the tunnel.
constexpr std::array failureMarkers{
    FailureMarker{{QLatin1StringView("ERROR: command failed:"), Match::MessageStart},
                  QLatin1StringView("Failed to connect to VPN. Retry again.")},
    FailureMarker{{QLatin1StringView("Attempting to send data packet while data channel offload is in use"),
                   Match::MessageStart},
                  maximumConnections},
    FailureMarker{{QLatin1StringView("All ovpn-dco adapters on this system are currently in use or disabled"),
                   Match::MessageStart},
                  maximumConnections},
    FailureMarker{{QLatin1StringView("Exiting due to fatal error"), Match::WholeMessage},
                  QLatin1StringView("Exiting due to fatal error. Retry again.")},
};

// OpenVPN's soft restart after a lost peer ("SIGUSR1[soft,ping-restart]
// received, process restarting"), after a TLS error or a server's restart
// request, or on a SIGUSR1 or SIGHUP from outside ("SIGUSR1[hard,] received,
// process restarting"), printed once the old tunnel is down. The signal's
// name and its bracket open the message; between the brackets is OpenVPN's
// own name for the cause, and the message ends with what OpenVPN does about it.
constexpr std::array restartSignals{
    Marker{QLatin1StringView("SIGUSR1["), Match::MessageStart},
    Marker{QLatin1StringView("SIGHUP["), Match::MessageStart},
};
constexpr QLatin1StringView restartEnd("] received, process restarting");

bool saysRestarting(QStringView message)
{
    return message.endsWith(restartEnd)
           && std::any_of(restartSignals.cbegin(), restartSignals.cend(),
                          [message](const Marker &marker) { return marker.foundIn(message); });
}

// What OpenVPN prints when the server refuses the VPN user name or password
// (",reason" may follow).
constexpr Marker credentialsRefusedMarker{QLatin1StringView("AUTH: Received control message: AUTH_FAILED"),
                                          Match::MessageStart};

// OpenVPN's note after it took a pushed "verb" or "mute", printed once the
// new level holds, before anything of the new level.
constexpr Marker loggingChangedMarker{QLatin1StringView("OPTIONS IMPORT: --verb and/or --mute level changed"),
                                      Match::WholeMessage};

} // namespace

OpenVpnMarkers::Finding OpenVpnMarkers::find(QStringView line)
{
    const QStringView message = OpenVpnOutput::messageOf(line);
    for (const Marker &marker : connectedMarkers) {
        if (marker.foundIn(message))
            return {Finding::Kind::Connected, {}};
    }
    if (saysRestarting(message))
        return {Finding::Kind::Restarting, {}};
    for (const FailureMarker &failure : failureMarkers) {
        if (failure.marker.foundIn(message))
            return {Finding::Kind::Failed, failure.message};
    }
    if (credentialsRefusedMarker.foundIn(message))
        return {Finding::Kind::CredentialsRefused, {}};
    if (loggingChangedMarker.foundIn(message))
        return {Finding::Kind::LoggingChanged,
                QLatin1StringView("The VPN server tried to change what OpenVPN logs, which could reveal the "
                                  "connection's keys, so the connection was ended.")};
    return {};
}
