/*
 * Builds a small routed network from namespaces: the caller's own is the client, with two links to
 * a router, which has one link to a server. Creation must come first and works outwards from the
 * client, stopping at the first command that fails. Plain ip commands act on whichever namespace
 * the calling code is in, so router and server are configured from inside theirs. Tests can then
 * cut the path at the router or move the client to its other link.
 */
#include "testnetwork.h"

#include "ipcommand.h"

#include <QFile>
#include <QProcess>

namespace {

const QString routerToServer = QStringLiteral("r-server");
const QString serverLink = QStringLiteral("server0");
// The router's rules that cut the path: a table of their own.
const QString blockingTable = QStringLiteral("test_path");

QString routerLinkName(TestNetwork::Link link)
{
    // These are the router's ends; linkName() gives the client's ends of the same pairs.
    return link == TestNetwork::Link::Outside ? QStringLiteral("r-outside") : QStringLiteral("r-second");
}

QString withPrefix(const QHostAddress &address, int prefix)
{
    return address.toString() + u'/' + QString::number(prefix);
}

bool ip(const QString &arguments, QString *error)
{
    // Splits at every single space, so no argument may contain a space and none may be doubled.
    return runIp(arguments.split(u' '), error);
}

} // namespace

QString TestNetwork::linkName(Link link)
{
    return link == Link::Outside ? QStringLiteral("outside0") : QStringLiteral("second0");
}

QHostAddress TestNetwork::clientAddress(Link link)
{
    return QHostAddress(link == Link::Outside ? QStringLiteral("10.101.0.2") : QStringLiteral("10.102.0.2"));
}

QHostAddress TestNetwork::routerAddress(Link link)
{
    return QHostAddress(link == Link::Outside ? QStringLiteral("10.101.0.1") : QStringLiteral("10.102.0.1"));
}

QHostAddress TestNetwork::serverAddress(int index)
{
    return QHostAddress(QStringLiteral("10.103.0.%1").arg(2 + index));
}

bool TestNetwork::create(QString *error)
{
    // Both namespaces must exist before any link, because the far ends are placed into them by
    // path.
    if (!m_router.create(error) || !m_server.create(error))
        return false;
    for (const Link link : {Link::Outside, Link::Second}) {
        // The pair is made in the client's namespace and its peer put straight into the router's.
        if (!ip(QStringLiteral("link add %1 type veth peer name %2 netns %3")
                    .arg(linkName(link), routerLinkName(link), m_router.path()),
                error)
            || !ip(QStringLiteral("address add %1 dev %2").arg(withPrefix(clientAddress(link), 24), linkName(link)), error)
            || !ip(QStringLiteral("link set %1 up").arg(linkName(link)), error))
            return false;
    }
    // Traffic starts out over the Outside link. The gateway is reachable only once that link has
    // its address and is up, hence the order.
    if (!ip(QStringLiteral("route add default via %1 dev %2")
                .arg(routerAddress(Link::Outside).toString(), linkName(Link::Outside)),
            error))
        return false;

    const bool routerMade = m_router.runInside(
        [&] {
            // Forwarding is a setting of each network namespace, so it is switched on from inside
            // the router; without it, nothing passes between client and server.
            QFile forwarding(QStringLiteral("/proc/sys/net/ipv4/ip_forward"));
            if (!forwarding.open(QIODevice::WriteOnly) || forwarding.write("1\n") != 2) {
                *error = QStringLiteral("the router cannot forward: %1").arg(forwarding.errorString());
                return false;
            }
            forwarding.close();
            for (const Link link : {Link::Outside, Link::Second}) {
                if (!ip(QStringLiteral("address add %1 dev %2")
                            .arg(withPrefix(routerAddress(link), 24), routerLinkName(link)),
                        error)
                    || !ip(QStringLiteral("link set %1 up").arg(routerLinkName(link)), error))
                    return false;
            }
            // Made from inside the router, so the near end stays here and the peer lands in the
            // server's namespace.
            return ip(QStringLiteral("link add %1 type veth peer name %2 netns %3")
                          .arg(routerToServer, serverLink, m_server.path()),
                      error)
                   && ip(QStringLiteral("address add 10.103.0.1/24 dev %1").arg(routerToServer), error)
                   && ip(QStringLiteral("link set %1 up").arg(routerToServer), error);
        },
        error);
    if (!routerMade)
        return false;

    return m_server.runInside(
        [&] {
            // All the server's addresses share one link and one /24 with the router.
            for (int index = 0; index < serverAddressCount; ++index) {
                if (!ip(QStringLiteral("address add %1 dev %2").arg(withPrefix(serverAddress(index), 24), serverLink),
                        error))
                    return false;
            }
            // The default route needs the link up first, or its gateway counts as unreachable.
            return ip(QStringLiteral("link set %1 up").arg(serverLink), error)
                   && ip(QStringLiteral("route add default via 10.103.0.1 dev %1").arg(serverLink), error)
                   && ip(QStringLiteral("address add %1 dev lo").arg(withPrefix(siteAddress(), 32)), error);
        },
        error);
}

bool TestNetwork::run(Side side, const QString &program, const QStringList &arguments, QString *error,
                      const QByteArray &input) const
{
    QProcess process;
    // Puts the program's normal and error output together in the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("nsenter"), QStringList{QStringLiteral("--net=") + networkPath(side), program} + arguments);
    process.write(input);
    // Ends the input, so a program that reads it to the end, as nft does below, can finish.
    process.closeWriteChannel();
    if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    *error = QStringLiteral("%1 %2 failed: %3")
                 .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}

bool TestNetwork::runInside(Side side, const std::function<bool()> &work, QString *error) const
{
    return network(side).runInside(work, error);
}

bool TestNetwork::blockPath(bool blocked, QString *error)
{
    // The dropping chain sits on the forward hook, so it stops what the router passes on over
    // either link, but not packets meant for the router itself. Deleting the table takes the chain
    // with it; unblocking a path that is not blocked fails, as there is no table to delete.
    const QString rules = blocked ? QStringLiteral("add table inet %1\n"
                                                   "add chain inet %1 forward "
                                                   "{ type filter hook forward priority 0; policy drop; }\n")
                                        .arg(blockingTable)
                                  : QStringLiteral("delete table inet %1\n").arg(blockingTable);
    return run(Side::Router, QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}, error, rules.toUtf8());
}

bool TestNetwork::useLink(Link link, QString *error)
{
    // Replacing swaps the default route in one step. Both links stay up with their addresses, so
    // only the way out changes.
    return ip(QStringLiteral("route replace default via %1 dev %2").arg(routerAddress(link).toString(), linkName(link)),
              error);
}
