#include "openvpnmarkers.h"

#include <algorithm>
#include <array>

namespace {

using OpenVpnMarkers::Marker;
using OpenVpnMarkers::Match;

constexpr std::array tunnelUpMarkers{
    Marker{QLatin1StringView("Initialization Sequence Completed"), Match::WholeMessage},
    Marker{QLatin1StringView("Initialization Sequence Completed With Errors"), Match::WholeMessage},
};

// The signal's name and its brackets open the message; what is between the
// brackets is OpenVPN's own name for the cause ("soft,ping-restart"), and
// the message ends with what OpenVPN does about it.
constexpr std::array restartSignals{
    Marker{QLatin1StringView("SIGUSR1["), Match::MessageStart},
    Marker{QLatin1StringView("SIGHUP["), Match::MessageStart},
};
constexpr QLatin1StringView restartEnd("] received, process restarting");

} // namespace

bool OpenVpnMarkers::saysTunnelUp(QStringView message)
{
    return std::any_of(tunnelUpMarkers.cbegin(), tunnelUpMarkers.cend(),
                       [message](const Marker &marker) { return marker.foundIn(message); });
}

bool OpenVpnMarkers::saysRestarting(QStringView message)
{
    return message.endsWith(restartEnd)
           && std::any_of(restartSignals.cbegin(), restartSignals.cend(),
                          [message](const Marker &marker) { return marker.foundIn(message); });
}
