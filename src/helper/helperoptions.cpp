#include "helperoptions.h"

#include "tunnel/helperprotocol.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <grp.h>

namespace {

// Debian keeps openvpn in /usr/sbin; some systems in /usr/bin.
QString installedOpenVpn()
{
    for (const char *path : {"/usr/sbin/openvpn", "/usr/bin/openvpn"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return QStringLiteral("/usr/sbin/openvpn");
}

// A group given by name or by number.
std::optional<gid_t> groupId(const QString &group)
{
    bool isNumber = false;
    const uint number = group.toUInt(&isNumber);
    if (isNumber)
        return gid_t(number);
    if (const struct group *entry = ::getgrnam(group.toLocal8Bit().constData()))
        return entry->gr_gid;
    return std::nullopt;
}

QString groupName(gid_t gid)
{
    if (const struct group *entry = ::getgrgid(gid))
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(gid);
}

} // namespace

std::optional<HelperOptions> HelperOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs OpenVPN for the members of a group, who ask for it over the socket %1 "
        "(or the path in TAVRINVPN_HELPER_SOCKET).").arg(HelperProtocol::defaultSocketPath));
    parser.addHelpOption();
    const QCommandLineOption group(QStringLiteral("group"), QStringLiteral("Group whose members may use the helper."),
                                   QStringLiteral("name|gid"), QString(HelperProtocol::defaultGroup));
    const QCommandLineOption state(QStringLiteral("state-dir"), QStringLiteral("Folder for the files of the runs."),
                                   QStringLiteral("folder"), QStringLiteral("/run/tavrinvpn/runs"));
    const QCommandLineOption openvpn(QStringLiteral("openvpn"), QStringLiteral("The OpenVPN program to run."),
                                     QStringLiteral("path"), installedOpenVpn());
    const QCommandLineOption keptBlock(
        QStringLiteral("kept-block-seconds"),
        QStringLiteral("How long a block of traffic outside the tunnel that no run keeps waits for a start."),
        QStringLiteral("seconds"), QString::number(HelperOptions().keptBlockSeconds));
    parser.addOptions({group, state, openvpn, keptBlock});
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(); // exits
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    const std::optional<gid_t> gid = groupId(parser.value(group));
    if (!gid) {
        *error = QStringLiteral("there is no group %1: create it (systemd-sysusers does so for the installed service) "
                                "or name another with --group").arg(parser.value(group));
        return std::nullopt;
    }
    bool isNumber = false;
    const int keptBlockSeconds = parser.value(keptBlock).toInt(&isNumber);
    if (!isNumber || keptBlockSeconds < 1 || keptBlockSeconds > 24 * 3600) {
        *error = QStringLiteral("--kept-block-seconds takes a number of seconds from 1 to 86400");
        return std::nullopt;
    }
    HelperOptions options;
    options.keptBlockSeconds = keptBlockSeconds;
    options.trustedGroup = *gid;
    options.trustedGroupName = groupName(*gid);
    options.stateFolder = QFileInfo(parser.value(state)).absoluteFilePath();
    options.openvpnProgram = QFileInfo(parser.value(openvpn)).absoluteFilePath();
    return options;
}
