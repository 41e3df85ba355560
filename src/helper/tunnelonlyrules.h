#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The helper's own nftables table, which lets nothing leave this computer
// outside a VPN tunnel (docs/helper-protocol.md, "Traffic outside the
// tunnel"). It is the only table the helper touches: it replaces it whole in
// one transaction (there is never a moment with half of it, nor one without
// it while it is meant to be there) and deletes it, and never lists, flushes
// or changes another table or the ruleset.
namespace TunnelOnlyRules {

// `table inet tavrinvpn`
inline constexpr QLatin1StringView tableName("tavrinvpn");
// The mark OpenVPN puts on every packet of its connection to the server
// (its --mark option, SO_MARK): those packets leave, whatever their way.
inline constexpr quint32 openVpnMark = 0x7476706e;

// Whether `name` can be a network device's name in the table: 1 to 15
// letters, digits or ._-, as OpenVPN's tun and tap devices are named.
bool isDeviceName(const QString &name);

// What nft reads to put the table in place with traffic allowed through
// `tunnelDevices` (names that pass isDeviceName), replacing the table that
// is there, if any.
QString ruleset(const QStringList &tunnelDevices);

// What nft reads to delete the table; no table is no error.
QString removal();

// Empty once nft has done what it read, else nft's words.
using Done = std::function<void(const QString &error)>;
// Hands `input` (ruleset or removal) to nft and returns at once; `done`
// follows from the event loop, unless `receiver` has gone first.
void change(const QString &input, QObject *receiver, const Done &done);
// Deletes the table and waits for nft; false with nft's words in `error`.
// For the helper's start and --remove-rules, where nothing else waits.
bool remove(QString *error);

} // namespace TunnelOnlyRules
