#pragma once

#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <QStringList>

// The servers a profile's remote options name, read as OpenVPN reads them
// (OvpnSyntax; "setenv opt remote" counts too). A provider may name its
// server by host name, which OpenVPN would look up itself when it connects
// and at each restart; where lookups outside the tunnel are blocked, the
// helper looks the names up first and hands OpenVPN their addresses instead.
namespace OvpnRemotes {

// The most remote options a profile may hold, in every form (at the top, in
// <connection> blocks, through "setenv opt"); the profile check refuses a
// profile with more. OpenVPN itself long refused more than 64 ("Maximum
// number of 'remote' options (64) exceeded": its list of connections had 64
// places), so the profiles providers ship stay within it: a server's own
// profile names one to three (so does every profile of
// tests/helper/providerprofiles), one for a whole region with remote-random
// a few dozen. Each name is a lookup of the helper's before OpenVPN starts,
// so the limit also bounds what one start asks of the resolver.
inline constexpr int mostRemotes = 64;

// Whether the option's words (OvpnSyntax::optionWords) are a remote option.
bool isRemote(const QByteArrayList &words);

// The host names (not addresses) of the remote options, at the top and in
// <connection> blocks, each once, in order.
QStringList hostNames(const QString &profile);

// The profile with each remote option that names a host of `addresses`
// naming its address instead, its port and protocol as they were, and then
// without remote-random-hostname (nor "setenv REMOTE_RANDOM_HOSTNAME"),
// which would put random letters in front of the address. A profile in which
// no name gets an address comes back as it is.
QString withAddresses(const QString &profile, const QHash<QString, QString> &addresses);

} // namespace OvpnRemotes
