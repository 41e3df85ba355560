/*
 * Turns the command line into a checked HelperOptions. The small functions above parse() find
 * defaults and convert single values; parse() declares the options, rejects bad input step by step
 * and fills the result only once every check has passed. Each failure sets `error` and returns
 * nullopt, so a caller never sees half-filled options.
 */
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
    // With neither file executable the first path still serves as the default, so parse() does not
    // fail over a missing OpenVPN.
    return QStringLiteral("/usr/sbin/openvpn");
}

// A group given by name or by number.
std::optional<gid_t> groupId(const QString &group)
{
    // A number is tried first and taken without a lookup: "1000" gives gid 1000 even if no group
    // has it, and a group whose name is all digits cannot be reached by name.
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

// A whole number of seconds from `least` to `most`; nullopt with `error` set otherwise.
std::optional<int> seconds(const QCommandLineParser &parser, const QCommandLineOption &option, int least, int most,
                           QString *error)
{
    // toInt() also clears the flag for text that overflows an int, so such input gets the same
    // error as a word or a value out of range.
    bool isNumber = false;
    const int value = parser.value(option).toInt(&isNumber);
    if (isNumber && value >= least && value <= most)
        return value;
    *error = QStringLiteral("--%1 takes a whole number of seconds from %2 to %3")
                 .arg(option.names().constFirst(), QString::number(least), QString::number(most));
    return std::nullopt;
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
    // The defaults of both waits come from a default-constructed HelperOptions, so the values in
    // the struct stay the only ones to change.
    const QCommandLineOption lookupSeconds(QStringLiteral("lookup-seconds"),
                                           QStringLiteral("How long a start's lookups of its server names may take."),
                                           QStringLiteral("seconds"), QString::number(HelperOptions().lookupDeadline.count()));
    const QCommandLineOption keptBlock(
        QStringLiteral("kept-block-seconds"),
        QStringLiteral("How long a block of traffic outside the tunnel that no run keeps waits for a start."),
        QStringLiteral("seconds"), QString::number(HelperOptions().keptBlockSeconds));
    parser.addOptions({group, state, openvpn, lookupSeconds, keptBlock});
    // Unlike process(), parse() does not exit on a bad option but lets the caller report it. It
    // runs before the help check, so --help next to an unknown option gives the error.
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
    constexpr int day = 24 * 3600;
    const std::optional<int> deadline = seconds(parser, lookupSeconds, 1, day, error);
    // Read only when the first value was good, so that `error` keeps the first complaint. An empty
    // result here therefore stands for either failure, and past the check below both values can be
    // dereferenced.
    const std::optional<int> keptBlockSeconds = deadline ? seconds(parser, keptBlock, 1, day, error) : std::nullopt;
    if (!keptBlockSeconds)
        return std::nullopt;
    HelperOptions options;
    options.lookupDeadline = std::chrono::seconds(*deadline);
    options.keptBlockSeconds = *keptBlockSeconds;
    options.trustedGroup = *gid;
    // Looked up from the gid, so a group given by number is still shown to users by its name where
    // it has one.
    options.trustedGroupName = groupName(*gid);
    // Relative paths are fixed against the current folder now, because a run's process works in
    // its own run folder, where they would mean something else. A bare program name is likewise
    // taken from the current folder, not searched for in PATH.
    options.stateFolder = QFileInfo(parser.value(state)).absoluteFilePath();
    options.openvpnProgram = QFileInfo(parser.value(openvpn)).absoluteFilePath();
    return options;
}
