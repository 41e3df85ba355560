#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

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

// Puts the table in place (ruleset); false with nft's words in `error`.
bool apply(const QStringList &tunnelDevices, QString *error);
// Deletes the table; no table is no error.
bool remove(QString *error);

} // namespace TunnelOnlyRules
