// tavrinvpn-helper: the client's privileged half. As a service (run by
// systemd as root) it runs OpenVPN for the users of the trusted group; run by
// OpenVPN with the hook switch, it puts the tunnel's DNS and routes in place.
#include "helperoptions.h"
#include "helperservice.h"
#include "openvpnhook.h"
#include "runlaunch.h"
#include "tunnelonlyrules.h"
#include "tunnel/helperprotocol.h"

#include <QCoreApplication>
#include <QDebug>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrinvpn-helper"));
    const QStringList arguments = QCoreApplication::arguments();
    // OpenVPN adds its own arguments to route-pre-down (device, MTU, ...); the
    // hook reads everything from the environment.
    if (arguments.size() >= 2 && arguments[1] == RunLaunch::hookSwitch)
        return runOpenVpnHook(QProcessEnvironment::systemEnvironment());
    // After the service has ended, however it ended (systemd's ExecStopPost):
    // no rule of a helper that is gone may keep the computer off the network.
    if (arguments.size() == 2 && arguments[1] == QStringLiteral("--remove-rules")) {
        QString error;
        if (TunnelOnlyRules::remove(&error))
            return 0;
        qCritical().noquote() << "cannot remove the rules for traffic outside the tunnel:" << error;
        return 1;
    }

    QString error;
    const std::optional<HelperOptions> options = HelperOptions::parse(arguments, &error);
    if (!options) {
        qCritical().noquote() << error;
        return 2;
    }
    if (::geteuid() != 0)
        qWarning() << "not running as root: OpenVPN will not be able to make its tun device";
    HelperService service(*options);
    if (!service.start(HelperProtocol::socketPath(), &error)) {
        qCritical().noquote() << error;
        return 1;
    }
    qInfo().noquote() << "listening on" << HelperProtocol::socketPath() << "for the group"
                      << options->trustedGroupName << "with" << options->openvpnProgram;
    return QCoreApplication::exec();
}
