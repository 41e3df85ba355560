/*
 * Prepares an OpenVPN run: its argument list, the check of its credentials and the text of the
 * credentials file. credentialsFileContent checks nothing itself, so credentialsRefusal has to
 * come back empty first.
 */
#include "openvpnlaunch.h"

#include <algorithm>

QStringList OpenVpnLaunch::arguments(const QString &ovpnPath, const QString &credentialsPath, int profileVerbosity)
{
    QStringList arguments;
    // A filter compares the start of the pushed option's text, after its
    // leading blanks, while OpenVPN reads the option's name also in quotes.
    for (const QLatin1StringView name : {QLatin1StringView("verb"), QLatin1StringView("mute")}) {
        // Gives six filters, three for each name: verb, "verb and 'verb. The closing quote is not
        // needed, since only the start of the option is compared.
        for (const QLatin1StringView quote : {QLatin1StringView(), QLatin1StringView("\""), QLatin1StringView("'")})
            arguments << QStringLiteral("--pull-filter") << QStringLiteral("ignore") << quote + name;
    }
    // The order matters: filters, profile, then verbosity. A profile's 0 becomes 3, its 4 stays,
    // and its 7 becomes 4.
    return arguments + QStringList{
        QStringLiteral("--config"), ovpnPath,
        QStringLiteral("--auth-user-pass"), credentialsPath,
        QStringLiteral("--verb"), QString::number(std::clamp(profileVerbosity, lowestVerbosity, highestVerbosity)),
    };
}

QString OpenVpnLaunch::credentialsRefusal(const QString &username, const QString &password)
{
    if (username.isEmpty() || password.isEmpty())
        return QStringLiteral("The service has no VPN user name or password.");
    const auto breaksLine = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\0';
    };
    if (std::any_of(username.cbegin(), username.cend(), breaksLine)
        || std::any_of(password.cbegin(), password.cend(), breaksLine))
        return QStringLiteral("The service's VPN user name or password holds a line break or a null character, "
                              "which OpenVPN cannot read.");
    return {};
}

QByteArray OpenVpnLaunch::credentialsFileContent(const QString &username, const QString &password)
{
    return username.toUtf8() + '\n' + password.toUtf8();
}
