// tavrinvpn-provider-sim: a VPN provider on this machine for the client's
// demo and tests. See README.md in this folder.
#include "providersimulation.h"
#include "quitonsignal.h"
#include "tunneldevice.h"
#include "vpnlogins.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTextStream>

#include <optional>

namespace {

// Parses into a wider type first, so that 70000 is refused instead of wrapping to 4464. Zero
// passes; the caller decides whether it is allowed.
std::optional<quint16> portValue(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    return ok && port <= 65535 ? std::optional(quint16(port)) : std::nullopt;
}

} // namespace

// Has three ways through: the two helper modes do one task and return before any server setting is
// looked at, and the normal mode checks its options, starts the simulation and stays in the event
// loop. The exit status is 2 for wrong usage and 1 for a failure or a refused login.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrinvpn-provider-sim"));
    quitOnTerminationSignals(application);

    // The help texts and the options' default values both come from this one object, so they
    // cannot drift apart.
    const SimulationSettings defaults;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A VPN provider on this machine: the API over HTTP and the flag pictures over HTTPS, on loopback only."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Data file with accounts, services and servers (default: the built-in demo data)."),
                                        QStringLiteral("file.json"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Loopback address to listen on (default: %1).").arg(defaults.host.toString()),
                                        QStringLiteral("address"),
                                        defaults.host.toString());
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of the API (default: %1; 0: any free port).").arg(defaults.apiPort),
                                        QStringLiteral("n"), QString::number(defaults.apiPort));
    const QCommandLineOption flagPortOption(QStringLiteral("flag-port"),
                                            QStringLiteral("Port of the HTTPS flag pictures (default: %1; 0: any free port).").arg(defaults.flagPort),
                                            QStringLiteral("n"), QString::number(defaults.flagPort));
    const QString defaultTlsFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tavrinvpn-provider-sim/tls");
    const QCommandLineOption tlsOption(
        QStringLiteral("tls-dir"), QStringLiteral("Folder where the certificates are kept (default: %1).").arg(defaultTlsFolder),
        QStringLiteral("dir"), defaultTlsFolder);
    const QCommandLineOption vpnPortOption(QStringLiteral("vpn-port"),
                                           QStringLiteral("UDP port of the OpenVPN servers (default: %1).").arg(defaults.vpnPort),
                                           QStringLiteral("n"), QString::number(defaults.vpnPort));
    const QCommandLineOption noVpnOption(QStringLiteral("no-vpn-servers"),
                                         QStringLiteral("Start no OpenVPN servers: the API and the flag pictures alone."));
    const QCommandLineOption redirectOption(
        QStringLiteral("redirect-gateway"),
        QStringLiteral("The OpenVPN servers push \"redirect-gateway def1 local\": a tunnel carries the client's default route."));
    const QCommandLineOption checkLoginOption(
        QStringLiteral("check-vpn-login"),
        QStringLiteral("Run by the OpenVPN servers: exit with 0 when the credentials file names a login of the logins file."),
        QStringLiteral("logins-file"));
    const QCommandLineOption deviceUpOption(
        QStringLiteral("tunnel-device-up"),
        QStringLiteral("Run by the OpenVPN servers as their up command: move the server's tun device into the provider's network."),
        QStringLiteral("network-path"));
    parser.addOptions({dataOption, hostOption, portOption, flagPortOption, tlsOption, vpnPortOption, noVpnOption,
                       redirectOption, checkLoginOption, deviceUpOption});
    // The parser does not enforce the number of positional arguments; each mode below deals with
    // them itself.
    parser.addPositionalArgument(QStringLiteral("credentials-file"),
                                 QStringLiteral("With --check-vpn-login: the file OpenVPN hands over."), QStringLiteral("[credentials-file]"));
    // Prints the message and ends the program itself for --help and for unknown options, so the
    // code below sees only options declared above.
    parser.process(application);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList positional = parser.positionalArguments();
    // The exit status is the answer to the caller: 0 accepts the login, 1 refuses it. Missing or
    // surplus files give 2, which is not 0 and so accepts nothing.
    if (parser.isSet(checkLoginOption)) {
        if (positional.size() != 1) {
            err << "tavrinvpn-provider-sim: --check-vpn-login needs the credentials file\n";
            return 2;
        }
        return vpnLoginAccepted(parser.value(checkLoginOption), positional.first()) ? 0 : 1;
    }
    // Positional arguments are not counted in this mode, because the caller appends its own.
    if (parser.isSet(deviceUpOption)) {
        // OpenVPN adds the device's name, MTU and addresses as arguments, too; its
        // environment names them.
        QString error;
        if (moveTunnelDevice(parser.value(deviceUpOption), QProcessEnvironment::systemEnvironment(), &error))
            return 0;
        err << "tavrinvpn-provider-sim: " << error << '\n';
        return 1;
    }

    // Starts from the defaults again; the checked option values replace them below.
    SimulationSettings settings;
    const std::optional<quint16> apiPort = portValue(parser.value(portOption));
    const std::optional<quint16> flagPort = portValue(parser.value(flagPortOption));
    const std::optional<quint16> vpnPort = portValue(parser.value(vpnPortOption));
    // setAddress stores the parsed address in the settings while it checks it, and fails on a host
    // name, which it does not resolve. Ports of 0 pass here because they ask for any free port.
    if (!settings.host.setAddress(parser.value(hostOption)) || !apiPort || !flagPort) {
        err << "tavrinvpn-provider-sim: --host needs an IP address and --port and --flag-port numbers from 0 to 65535\n";
        return 2;
    }
    // Every OpenVPN server listens on this one port, and the served configurations name it.
    if (!vpnPort || *vpnPort == 0) {
        err << "tavrinvpn-provider-sim: --vpn-port needs a number from 1 to 65535\n";
        return 2;
    }
    // This check has to stay behind the helper modes, which do take positional arguments.
    if (!positional.isEmpty()) {
        err << "tavrinvpn-provider-sim: unexpected argument " << positional.first() << '\n';
        return 2;
    }
    // The three optionals may be dereferenced only here, after the checks above have returned for
    // the empty ones.
    settings.apiPort = *apiPort;
    settings.flagPort = *flagPort;
    settings.vpnPort = *vpnPort;
    settings.runVpnServers = !parser.isSet(noVpnOption);
    settings.redirectGateway = parser.isSet(redirectOption);
    // The absolute path of this running program, whose two helper modes the OpenVPN servers run.
    settings.simulationProgram = QCoreApplication::applicationFilePath();
    // A relative folder is resolved against the current directory once, here, so the settings hold
    // an absolute path.
    settings.tlsFolder = QDir(parser.value(tlsOption)).absolutePath();
    // Without --data the default in the settings stays, which the output below calls the built-in
    // demo data.
    if (parser.isSet(dataOption))
        settings.dataFile = parser.value(dataOption);

    ProviderSimulation simulation;
    QString error;
    if (!simulation.start(settings, &error)) {
        err << "tavrinvpn-provider-sim: " << error << '\n';
        return 1;
    }
    // The addresses are asked of the started simulation, not put together from the settings,
    // because a port of 0 in the settings does not tell which port was chosen.
    const QUrl tunnelPage = simulation.tunnelPageAddress();
    out << "data: " << (parser.isSet(dataOption) ? settings.dataFile : QStringLiteral("built-in demo data")) << '\n'
        << "api: " << simulation.apiAddress().toString() << '\n'
        << "google: " << simulation.googleAddress().toString() << '\n'
        << "apple: " << simulation.appleAddress().toString() << '\n'
        << "flags: " << simulation.flagAddress().toString() << '\n'
        << "ca certificate: " << simulation.caCertificatePath() << '\n'
        << "tunnel page: " << (tunnelPage.isEmpty() ? QStringLiteral("none") : tunnelPage.toString()) << '\n'
        << "vpn servers: " << simulation.vpnServerCount() << '\n';
    // exec returns only when the program is to quit, and the stream buffers its text; without the
    // flush, a program that waits for these lines would not get them.
    out.flush();
    return application.exec();
}
