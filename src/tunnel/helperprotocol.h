#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <optional>

class QIODevice;

// How the client and the privileged helper talk: one JSON object per line
// over a Unix stream socket (docs/helper-protocol.md has the whole exchange).
// Both halves use these names, so that neither can drift from the other.
namespace HelperProtocol {

// Where the helper listens unless TAVRINVPN_HELPER_SOCKET names another path.
inline constexpr QLatin1StringView defaultSocketPath("/run/tavrinvpn/helper.sock");
// The group whose members may use the helper (root may always).
inline constexpr QLatin1StringView defaultGroup("tavrinvpn");

// The longest message line either side accepts, its line feed included.
// The largest provider profiles are a few KiB (5 KiB with inline keys and
// certificates); 128 KiB leaves room for a large inline CRL, hundreds of
// remotes and JSON's escapes, while what the helper may hold for callers'
// unfinished lines stays a few MiB (HelperListener's total of connections
// times this).
inline constexpr qsizetype longestMessage = 128 * 1024;

// The one sentence for a request longer than longestMessage: the helper's
// error for such a line, and the client's refusal of a profile whose start
// would be one, before it is sent.
QString tooLongReason();

// The socket path the client connects to and the helper listens on.
QString socketPath();

namespace Type {
// helper -> client, once, right after the connection is accepted or refused
inline constexpr QLatin1StringView hello("hello");
inline constexpr QLatin1StringView refused("refused");
// client -> helper
inline constexpr QLatin1StringView start("start");
inline constexpr QLatin1StringView stop("stop");
inline constexpr QLatin1StringView status("status");
// Lifts the caller's block of traffic outside the tunnel when no run of the
// caller goes on (a block a lost tunnel or a server switch left).
inline constexpr QLatin1StringView unblock("unblock");
// helper -> client, answers and the events of a run
inline constexpr QLatin1StringView started("started");
inline constexpr QLatin1StringView startRefused("startRefused");
inline constexpr QLatin1StringView output("output");
inline constexpr QLatin1StringView ended("ended");
// The helper is about to make the run's OpenVPN restart at once (its soft
// restart, SIGUSR1), for the "cause" below.
inline constexpr QLatin1StringView recovering("recovering");
inline constexpr QLatin1StringView stopped("stopped");
inline constexpr QLatin1StringView state("state");
inline constexpr QLatin1StringView unblocked("unblocked");
inline constexpr QLatin1StringView error("error");
} // namespace Type

// A stop with this member true ends the runs but leaves the caller's block
// of traffic outside the tunnel in place: the tunnel is lost rather than
// stopped by the user, or a new start follows (a server switch).
inline constexpr QLatin1StringView keepBlocking("keepBlocking");
// What a stop does to the block.
enum class AfterStop { Unblock, KeepBlocking };
// The stop request for the caller's runs.
QJsonObject stopRequest(AfterStop after);
// Of the answer to unblock: whether the caller's traffic is still blocked
// (a run of the caller goes on).
inline constexpr QLatin1StringView blocked("blocked");

// Why the helper restarts a run's OpenVPN ("cause" of a recovering event).
namespace Cause {
// The system woke from sleep: the tunnel's peer has long given up on it.
inline constexpr QLatin1StringView wake("wake");
// The way out of this computer changed (its default route): the tunnel's
// packets would go, or come back, another way.
inline constexpr QLatin1StringView network("network");
// Nothing came back through the tunnel for 10 seconds, not even the answers
// to the helper's pings of the tunnel's gateway.
inline constexpr QLatin1StringView noTraffic("noTraffic");
} // namespace Cause

// One message as it goes on the wire: compact JSON and a line feed.
QByteArray encode(const QJsonObject &message);

// The message of one received line (line feed already taken off); nullopt
// when the line is no JSON object or has no text "type".
std::optional<QJsonObject> decode(const QByteArray &line);

// What waits on a connection: the next message line, the start of one, or a
// line longer than longestMessage (its line feed included), after which the
// connection is of no further use. Both halves frame what they receive with it.
enum class Framing { Line, Incomplete, TooLong };

// Reads the next message line from `connection` into `line`, its line feed
// taken off, when the result is Framing::Line.
Framing nextLine(QIODevice &connection, QByteArray &line);

} // namespace HelperProtocol
