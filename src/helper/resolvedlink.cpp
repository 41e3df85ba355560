/*
 * Sends a link's DNS settings to systemd-resolved as blocking D-Bus calls. The constructor
 * registers the structures below with Qt D-Bus, which has to happen before apply can send them.
 * apply turns pushed servers and domains into those structures and makes three calls in order,
 * stopping at the first that is not Done. A missing bus or resolved is told apart from a failure,
 * and the error text is set only for a failure.
 */
#include "resolvedlink.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <sys/socket.h>

namespace {

// One element of the array SetLinkDNS takes, D-Bus type (iay).
struct DnsServerEntry
{
    int family = AF_INET;
    QByteArray address; // 4 or 16 bytes, network order
};

// One element of the array SetLinkDomains takes, D-Bus type (sb). With routingOnly the domain
// steers lookups to the link but is not appended to short names.
struct DomainEntry
{
    QString name;
    bool routingOnly = false;
};

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace, and ahead
// of the QVariant::fromValue calls that need it.
Q_DECLARE_METATYPE(DnsServerEntry)
Q_DECLARE_METATYPE(DomainEntry)

namespace {

// The order of the fields makes the D-Bus signature, so it must stay family first, then address.
QDBusArgument &operator<<(QDBusArgument &argument, const DnsServerEntry &entry)
{
    argument.beginStructure();
    argument << entry.family << entry.address;
    argument.endStructure();
    return argument;
}

// Registration with Qt D-Bus needs the reading direction as well as the writing one.
const QDBusArgument &operator>>(const QDBusArgument &argument, DnsServerEntry &entry)
{
    argument.beginStructure();
    argument >> entry.family >> entry.address;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DomainEntry &entry)
{
    argument.beginStructure();
    argument << entry.name << entry.routingOnly;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DomainEntry &entry)
{
    argument.beginStructure();
    argument >> entry.name >> entry.routingOnly;
    argument.endStructure();
    return argument;
}

DnsServerEntry entryOf(const QHostAddress &server)
{
    if (server.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = server.toIPv6Address();
        return {AF_INET6, QByteArray(reinterpret_cast<const char *>(bytes.c), 16)};
    }
    const quint32 address = server.toIPv4Address();
    const char bytes[4] = {char(address >> 24), char(address >> 16), char(address >> 8), char(address)};
    return {AF_INET, QByteArray(bytes, 4)};
}

// One call to resolved's manager: Done, ResolvedAbsent when there is no
// system bus or no resolved on it, Failed with `error` otherwise.
ResolvedLink::Outcome call(const QString &method, const QVariantList &arguments, QString *error)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return ResolvedLink::Outcome::ResolvedAbsent;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.resolve1"), QStringLiteral("/org/freedesktop/resolve1"),
        QStringLiteral("org.freedesktop.resolve1.Manager"), method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return ResolvedLink::Outcome::Done;
    // Both errors say that nobody owns resolved's bus name. Any other error, a time-out included,
    // counts as Failed.
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
        || reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return ResolvedLink::Outcome::ResolvedAbsent;
    *error = QStringLiteral("%1: %2").arg(method, reply.errorMessage());
    return ResolvedLink::Outcome::Failed;
}

} // namespace

ResolvedLink::ResolvedLink(int interfaceIndex)
    : m_interfaceIndex(interfaceIndex)
{
    qDBusRegisterMetaType<DnsServerEntry>();
    qDBusRegisterMetaType<QList<DnsServerEntry>>();
    qDBusRegisterMetaType<DomainEntry>();
    qDBusRegisterMetaType<QList<DomainEntry>>();
}

ResolvedLink::Outcome ResolvedLink::apply(const PushedDns &dns, bool routesAllNames, QString *error) const
{
    QList<DnsServerEntry> servers;
    for (const QHostAddress &server : dns.servers)
        servers.append(entryOf(server));
    QList<DomainEntry> domains;
    for (const QString &domain : dns.searchDomains)
        domains.append({domain, false});
    if (routesAllNames)
        domains.append({QStringLiteral("."), true});
    // Without domains of its own the link answers every name, as OpenVPN's
    // DNS servers are meant to; with domains only those, unless the tunnel
    // carries all traffic.
    const bool defaultRoute = routesAllNames || dns.searchDomains.isEmpty();

    // What earlier calls set stays on the link when a later one does not succeed; revert takes all
    // of it back.
    for (const auto &[method, argument] : {
             std::pair{QStringLiteral("SetLinkDNS"), QVariant::fromValue(servers)},
             std::pair{QStringLiteral("SetLinkDomains"), QVariant::fromValue(domains)},
             std::pair{QStringLiteral("SetLinkDefaultRoute"), QVariant(defaultRoute)},
         }) {
        const Outcome outcome = call(method, {m_interfaceIndex, argument}, error);
        if (outcome != Outcome::Done)
            return outcome;
    }
    return Outcome::Done;
}

ResolvedLink::Outcome ResolvedLink::revert(QString *error) const
{
    return call(QStringLiteral("RevertLink"), {m_interfaceIndex}, error);
}
