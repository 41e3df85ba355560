/*
 * Runs one openvpn process as a server for as long as the object lives. start() composes the
 * command line of a UDP server on port 1194 and passes it to startWith(), which callers with a
 * configuration of their own use directly. startWith() starts the program through a link of
 * another name and follows its output until it reports that it is ready. The destructor ends the
 * process and waits for it.
 */
#include "pushingvpnserver.h"

#include "tlsidentity.h"
#include "vpnservers.h"

#include <QFile>
#include <QTest>

PushingVpnServer::~PushingVpnServer()
{
    m_process.terminate();
    m_process.waitForFinished();
}

bool PushingVpnServer::start(const TlsIdentity &identity, const QString &address, const QString &subnet,
                             const QString &topology, const QString &ipv6Subnet, const QStringList &pushes,
                             QString *error, const QString &networkPath)
{
    QStringList arguments = {
        QStringLiteral("--local"), address, QStringLiteral("--port"), QStringLiteral("1194"),
        QStringLiteral("--proto"), QStringLiteral("udp"), QStringLiteral("--dev"), QStringLiteral("tun"),
        QStringLiteral("--topology"), topology,
        QStringLiteral("--server"), subnet, QStringLiteral("255.255.255.0"),
        QStringLiteral("--ca"), identity.caCertificatePath, QStringLiteral("--cert"), identity.certificatePath,
        QStringLiteral("--key"), identity.privateKeyPath, QStringLiteral("--dh"), QStringLiteral("none"),
        // Any user name and password will do.
        QStringLiteral("--verify-client-cert"), QStringLiteral("none"), QStringLiteral("--username-as-common-name"),
        QStringLiteral("--script-security"), QStringLiteral("2"),
        QStringLiteral("--auth-user-pass-verify"), QStringLiteral("/bin/true"), QStringLiteral("via-file"),
        QStringLiteral("--suppress-timestamps"), QStringLiteral("--verb"), QStringLiteral("3"),
    };
    // The server gives each client an IPv6 address ("ifconfig-ipv6") and routes nothing more.
    if (!ipv6Subnet.isEmpty())
        arguments << QStringLiteral("--server-ipv6") << ipv6Subnet;
    for (const QString &push : pushes)
        arguments << QStringLiteral("--push") << push;
    return startWith(arguments, address, error, networkPath);
}

bool PushingVpnServer::startWith(const QStringList &arguments, const QString &address, QString *error,
                                 const QString &networkPath)
{
    // Errors and log share one channel, so that the message of a failed start holds both.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = m_programFolder.filePath(QLatin1String(vpnServerProcessName));
    // The link cannot be made where one exists, so an object can start its server once.
    if (!QFile::link(openvpnProgram(), program)) {
        *error = QStringLiteral("cannot make the link %1 to openvpn").arg(program);
        return false;
    }
    // nsenter enters the namespace and then becomes the program itself, so m_process is still
    // openvpn and terminate() reaches it.
    if (networkPath.isEmpty())
        m_process.start(program, arguments);
    else
        m_process.start(QStringLiteral("nsenter"), QStringList{QStringLiteral("--net=") + networkPath, program} + arguments);
    QByteArray output;
    // The wait also ends when the process does, so a bad argument fails at once and not after 15
    // seconds. That is why the state is asked again below.
    const bool ready = QTest::qWaitFor(
        [&] {
            // Collected, since the awaited line may arrive in pieces.
            output += m_process.readAll();
            return output.contains("Initialization Sequence Completed") || m_process.state() == QProcess::NotRunning;
        },
        15000);
    if (ready && m_process.state() == QProcess::Running) {
        // What it says about its clients later is read and dropped, so that
        // a long run of tunnels does not pile it up in the test's memory.
        QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { m_process.readAll(); });
        return true;
    }
    *error = QStringLiteral("the OpenVPN server on %1 did not start: %2").arg(address, QString::fromUtf8(output));
    return false;
}
