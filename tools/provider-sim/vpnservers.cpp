/*
 * Runs one OpenVPN process for each server record that takes clients and answers questions about
 * who is connected. start() prepares what the processes share (work folder, certificate, network
 * behind them), launches them all, then waits until each reports that it is ready. Output handlers
 * keep each server's state up to date, and both the waiting and the error messages read it. Later
 * queries use the assigned subnets and the status files the servers keep writing, not the
 * processes themselves.
 */
#include "vpnservers.h"

#include "tlsidentity.h"
#include "vpnlogins.h"
#include "vpnstatusfile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

namespace {

Q_LOGGING_CATEGORY(lcVpnServers, "provider-sim.vpn")

constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 5000;
constexpr qsizetype keptOutputLines = 3;

// The DNS domain the servers push, under which the provider's own names would be.
const QString providerDomain = QStringLiteral("vpn.demo.test");

const QString runInNamespaceHint = QStringLiteral(
    "OpenVPN servers need a network namespace of their own; run the simulation as "
    "unshare --user --map-root-user --net sh -c 'ip link set lo up && exec tavrinvpn-provider-sim ...', "
    "or with --no-vpn-servers for the API alone");

// OpenVPN splits a script command into words as it splits a configuration
// line: a word in double quotes may hold spaces, and a backslash escapes.
QString openvpnQuoted(QString word)
{
    // Backslashes are doubled first; the other way round, the ones added before quotes would be
    // doubled too. The word a"b becomes "a\"b" with its outer quotes.
    word.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + word + u'"';
}

// An address in the /24 subnet of the server at `index`: 10.8.0.0/24 for
// the first server, 10.8.1.0/24 for the second, and so on. The server itself
// takes host 1.
QHostAddress subnetAddress(int index, int host)
{
    // The index carries into the second octet after 256 servers: index 300 gives 8 + 1 and 44, so
    // host 1 is 10.9.44.1.
    return QHostAddress(QStringLiteral("10.%1.%2.%3").arg(8 + index / 256).arg(index % 256).arg(host));
}

// start() computes this list once per server and writes it out before that server runs.
QList<VpnLogin> loginsFor(const Server &server, const ProviderData &data)
{
    QList<VpnLogin> logins;
    for (const Service &service : data.services()) {
        // A provider lets only the devices of active services in.
        if (service.status == QStringLiteral("active") && service.serverIds.contains(server.id))
            logins.append({service.username, service.password});
    }
    return logins;
}

QStringList connectedUsernamesIn(const QString &statusPath)
{
    // OpenVPN rewrites the file in place: a read that meets it half written is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QFile file(statusPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // An engaged result may be an empty list, which means that nobody is connected and ends
        // the retries. A file that cannot be opened, or three incomplete reads, also count as
        // nobody.
        if (const std::optional<QStringList> usernames = connectedUsernames(file.readAll()))
            return *usernames;
    }
    return {};
}

} // namespace

QString openvpnProgram()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("openvpn"));
    return !onPath.isEmpty() ? onPath
                             : QStandardPaths::findExecutable(QStringLiteral("openvpn"),
                                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

// Lives on the heap behind a unique_ptr and must keep its address: the handlers set up in
// startServer() hold a reference to it, and QProcess cannot be moved.
struct VpnServers::RunningServer
{
    Server server;
    QHostAddress subnet; // /24
    QString statusPath;
    QProcess process;
    QStringList recentOutput; // the last lines OpenVPN printed, for messages
    bool ready = false;
};

VpnServers::VpnServers() = default;

VpnServers::~VpnServers()
{
    // Ends the processes before the members go, so the work folder and the network's descriptor
    // last as long as the servers that use them.
    stop();
}

bool VpnServers::start(const ProviderData &data, const VpnServerSettings &settings, QString *error)
{
    QList<Server> servers;
    QList<QHostAddress> addresses;
    // Both lists keep the same order. The addresses all go into one certificate that the servers
    // share.
    for (const Server &server : data.servers()) {
        if (server.takesClients()) {
            servers.append(server);
            addresses.append(QHostAddress(server.ip));
        }
    }
    // Having nothing to run is a success: count() stays 0 and no network is made.
    if (servers.isEmpty())
        return true;

    if (settings.simulationProgram.isEmpty()) {
        *error = QStringLiteral("the OpenVPN servers need the simulation's program for their login check and up hook");
        return false;
    }
    const QString openvpn = openvpnProgram();
    if (openvpn.isEmpty()) {
        *error = QStringLiteral("openvpn not found: install it, or start with --no-vpn-servers for the API alone");
        return false;
    }
    m_workFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavrinvpn-provider-sim-XXXXXX"));
    if (!m_workFolder->isValid()) {
        *error = QStringLiteral("cannot make a work folder for the OpenVPN servers: %1").arg(m_workFolder->errorString());
        return false;
    }
    // Linux names a process after the file it was executed by, so starting OpenVPN through this
    // link gives it the link's name. The kernel keeps 15 characters of it, and a longer name would
    // no longer match in full.
    const QString namedProgram = m_workFolder->filePath(QLatin1String(vpnServerProcessName));
    if (!QFile::link(openvpn, namedProgram)) {
        *error = QStringLiteral("cannot make the link %1 to %2").arg(namedProgram, openvpn);
        return false;
    }
    const std::optional<TlsIdentity> identity =
        prepareTlsIdentity(settings.tlsFolder, QStringLiteral("vpn-server"), addresses, error);
    if (!identity)
        return false;
    // Has to exist before the arguments are built, because the up command contains path(), and
    // that includes the number of the open descriptor.
    m_network = std::make_unique<TunnelNetwork>();
    if (!m_network->create(error)) {
        *error += QStringLiteral(". ") + runInNamespaceHint;
        m_network.reset();
        return false;
    }

    const QStringList commonArguments = {
        QStringLiteral("--port"), QString::number(settings.port),
        QStringLiteral("--proto"), QStringLiteral("udp"),
        QStringLiteral("--dev-type"), QStringLiteral("tun"),
        // A plain tun device, never OpenVPN's kernel data channel: the up hook
        // moves it into the provider's network and gives it its address there.
        QStringLiteral("--disable-dco"),
        QStringLiteral("--ifconfig-noexec"),
        QStringLiteral("--up"), openvpnQuoted(settings.simulationProgram) + QStringLiteral(" --tunnel-device-up ")
                                    + openvpnQuoted(m_network->path()),
        QStringLiteral("--topology"), QStringLiteral("subnet"),
        QStringLiteral("--ca"), identity->caCertificatePath,
        QStringLiteral("--cert"), identity->certificatePath,
        QStringLiteral("--key"), identity->privateKeyPath,
        QStringLiteral("--dh"), QStringLiteral("none"),
        // Clients prove who they are with the service's user name and
        // password alone, and several devices may share them.
        QStringLiteral("--verify-client-cert"), QStringLiteral("none"),
        QStringLiteral("--username-as-common-name"),
        QStringLiteral("--duplicate-cn"),
        QStringLiteral("--script-security"), QStringLiteral("2"),
        QStringLiteral("--tmp-dir"), m_workFolder->path(), // where the credentials for the check are handed over
        QStringLiteral("--keepalive"), QStringLiteral("10"), QStringLiteral("60"),
        QStringLiteral("--status-version"), QStringLiteral("2"),
        QStringLiteral("--suppress-timestamps"),
        QStringLiteral("--push"), QStringLiteral("dhcp-option DOMAIN ") + providerDomain,
        QStringLiteral("--push"), QStringLiteral("route %1 255.255.255.255").arg(TunnelNetwork::pageAddress().toString()),
    };
    // "local": the servers share the clients' machine. Without it OpenVPN
    // would route the server's own address through the network's default
    // gateway, away from the loopback interface, and redirect nothing where
    // the network has no default route.
    const QStringList redirectArguments = settings.redirectGateway
        ? QStringList{QStringLiteral("--push"), QStringLiteral("redirect-gateway def1 local")}
        : QStringList();
    // The trailing space separates the logins path added for each server. With via-file, OpenVPN
    // appends the path of the credentials file as the last argument.
    const QString checkCommand = openvpnQuoted(settings.simulationProgram) + QStringLiteral(" --check-vpn-login ");
    for (int index = 0; index < servers.size(); ++index) {
        const Server &server = servers[index];
        const QString loginsPath = m_workFolder->filePath(QStringLiteral("server-%1.logins").arg(server.id));
        if (!writeVpnLogins(loginsPath, loginsFor(server, data), error))
            return false;
        auto running = std::make_unique<RunningServer>();
        running->server = server;
        running->subnet = subnetAddress(index, 0);
        running->statusPath = m_workFolder->filePath(QStringLiteral("server-%1.status").arg(server.id));
        // Returns without waiting, so the servers initialise side by side and waitUntilReady()
        // collects the results.
        startServer(*running, namedProgram,
                    commonArguments + redirectArguments + QStringList{
                        QStringLiteral("--local"), server.ip,
                        // Named, not "tun": a name the kernel picks could be taken
                        // again in the provider's network, where the device goes.
                        QStringLiteral("--dev"), QStringLiteral("vpnd%1").arg(index),
                        QStringLiteral("--server"), running->subnet.toString(), QStringLiteral("255.255.255.0"),
                        QStringLiteral("--push"), QStringLiteral("dhcp-option DNS ") + subnetAddress(index, 1).toString(),
                        QStringLiteral("--auth-user-pass-verify"), checkCommand + openvpnQuoted(loginsPath), QStringLiteral("via-file"),
                        QStringLiteral("--status"), running->statusPath, QStringLiteral("1"),
                    });
        // Moves only the pointer; the object the handlers refer to stays where it is.
        m_servers.push_back(std::move(running));
    }
    if (!waitUntilReady(settings.port, error)) {
        stop();
        return false;
    }
    return true;
}

void VpnServers::startServer(RunningServer &running, const QString &program, const QStringList &arguments)
{
    QProcess &process = running.process;
    // Puts error output into the same stream, so the handler below sees every line OpenVPN prints.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Ends the server with the simulation even when the simulation itself is killed.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Handles whole lines only; a partial one stays buffered until its end arrives. The list is
    // cut back to keptOutputLines after each line.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&running] {
        while (running.process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(running.process.readLine()).trimmed();
            if (line == QStringLiteral("Initialization Sequence Completed"))
                running.ready = true;
            running.recentOutput.append(line);
            if (running.recentOutput.size() > keptOutputLines)
                running.recentOutput.removeFirst();
        }
    });
    // Warns only about a server that had been running. One that ends before it is ready is
    // reported by waitUntilReady(), and an end that stop() asked for is expected.
    QObject::connect(&process, &QProcess::finished, [this, &running] {
        if (running.ready && !m_stopping)
            qCWarning(lcVpnServers).noquote() << "the OpenVPN server of" << running.server.name << "ended:"
                                              << running.recentOutput.join(QStringLiteral("; "));
    });
    process.start(program, arguments);
}

bool VpnServers::waitUntilReady(quint16 port, QString *error)
{
    // One deadline for all servers together: if the first needs 20 of the 30 seconds, the rest
    // have 10 left.
    const QDeadlineTimer deadline(startTimeoutMs);
    for (const std::unique_ptr<RunningServer> &running : m_servers) {
        QProcess &process = running->process;
        // waitForReadyRead() emits the signal that runs the output handler, so `ready` can change
        // here without an event loop. A process that has ended leaves the loop at once instead of
        // using up the time.
        while (!running->ready && process.state() != QProcess::NotRunning && !deadline.hasExpired())
            process.waitForReadyRead(int(deadline.remainingTime()));
        if (running->ready)
            continue;
        // A program that could not be started printed nothing, so its reason comes from QProcess.
        // OpenVPN's own last lines serve when it ran and ended early.
        const QString reason = process.error() == QProcess::FailedToStart ? process.errorString()
                               : deadline.hasExpired() ? QStringLiteral("no answer in %1 s").arg(startTimeoutMs / 1000)
                                                       : QStringLiteral("OpenVPN said: ")
                                                             + running->recentOutput.join(QStringLiteral("; "));
        *error = QStringLiteral("the OpenVPN server of %1 (%2 port %3) did not start (%4). %5")
                     .arg(running->server.name, running->server.ip, QString::number(port), reason, runInNamespaceHint);
        return false;
    }
    return true;
}

void VpnServers::stop()
{
    // Set before any process is told to end, so that the finished handler stays quiet.
    m_stopping = true;
    // All are asked first and awaited afterwards, so they shut down at the same time rather than
    // one after the other.
    for (const std::unique_ptr<RunningServer> &running : m_servers)
        running->process.terminate();
    for (const std::unique_ptr<RunningServer> &running : m_servers) {
        // One that outlasts stopTimeoutMs is killed. The state check comes first because
        // waitForFinished() also returns false for a process that has already ended.
        if (running->process.state() != QProcess::NotRunning && !running->process.waitForFinished(stopTimeoutMs)) {
            running->process.kill();
            running->process.waitForFinished(stopTimeoutMs);
        }
    }
    m_servers.clear();
}

QString VpnServers::serverNameFor(const QHostAddress &tunnelAddress) const
{
    for (const std::unique_ptr<RunningServer> &running : m_servers) {
        if (tunnelAddress.isInSubnet(running->subnet, 24))
            return running->server.name;
    }
    return {};
}

int VpnServers::connectedClients(const QString &username, const QList<int> &serverIds) const
{
    int count = 0;
    for (const std::unique_ptr<RunningServer> &running : m_servers) {
        // Counts connections, not distinct users: a name listed twice on one server and once on
        // another gives 3. The files are read anew at each call, and the servers refresh them
        // every second, so a change can show slightly late.
        if (serverIds.contains(running->server.id))
            count += int(connectedUsernamesIn(running->statusPath).count(username));
    }
    return count;
}
