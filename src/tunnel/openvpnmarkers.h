#pragma once

#include <QLatin1StringView>
#include <QStringView>

// What both halves of the client learn from one line of OpenVPN's output:
// the few markers that say whether the tunnel came up, restarts or failed
// (the client for what the screen shows, the privileged helper for when it
// watches and heals a tunnel). Each is matched
// against the line's message (OpenVpnOutput::messageOf) as the whole message
// or its start, never inside it: OpenVPN starts every message with words of
// its own, and text a peer controls (a certificate subject, a pushed option)
// only ever follows them, so a server cannot fake a marker.
namespace OpenVpnMarkers {

struct Finding
{
    enum class Kind {
        None,
        Connected,          // the tunnel is up, at the first start and after every restart
        Restarting,         // OpenVPN has taken the tunnel down and starts it again
        Failed,             // the run failed; `message` tells the user, and the tunnel is stopped
        CredentialsRefused, // the server refused the VPN user name or password
        // The server changed OpenVPN's verbosity or mute (a pushed "verb" or
        // "mute" in a form the pull filter's text comparison misses, such as
        // "\"verb\" 11"): the lines after it may print the connection's keys,
        // so none of them is shown, relayed or logged, and the run is ended;
        // `message` tells the user.
        LoggingChanged,
    };

    Kind kind = Kind::None;
    // For Failed and LoggingChanged: the sentence for the user.
    QLatin1StringView message;
};

// The marker of one whole output line, time stamp and all. The markers
// exclude each other, so a line has at most one.
Finding find(QStringView line);

} // namespace OpenVpnMarkers
