#include "runlaunch.h"

#include "runfolder.h"
#include "tunnelonlyrules.h"
#include "tunnel/openvpnlaunch.h"

namespace {

// OpenVPN splits a script command into words the way it splits a
// configuration line: a word in double quotes may hold spaces, and a
// backslash escapes the next character.
QString openvpnQuoted(QString word)
{
    word.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + word + u'"';
}

// Set for the service only by a test that runs a system bus of its own; the
// hook then talks to that bus instead of the machine's.
QString systemBusAddress()
{
    return qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace

QStringList RunLaunch::arguments(const RunFolder &folder, int profileVerbosity, const QString &hookProgram)
{
    const QString hook = openvpnQuoted(hookProgram) + u' ' + hookSwitch;
    QStringList arguments = OpenVpnLaunch::arguments(folder.profilePath(), folder.credentialsPath(), profileVerbosity)
                            + QStringList{
                                QStringLiteral("--script-security"), QStringLiteral("2"),
                                QStringLiteral("--route-up"), hook,
                                QStringLiteral("--route-pre-down"), hook,
                                QStringLiteral("--setenv"), tunnelFileVariable, folder.tunnelPath(),
                                // What lets its packets to the server past the helper's block.
                                QStringLiteral("--mark"), QString::number(TunnelOnlyRules::openVpnMark),
                                QStringLiteral("--askpass"), folder.passphrasePath(),
                            };
    // OpenVPN hands its hooks its own variables only, not its environment.
    if (const QString systemBus = systemBusAddress(); !systemBus.isEmpty())
        arguments << QStringLiteral("--setenv") << QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS") << systemBus;
    return arguments;
}

QProcessEnvironment RunLaunch::environment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("UV_DCO_DISABLED"), QStringLiteral("1"));
    if (const QString systemBus = systemBusAddress(); !systemBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    return environment;
}
