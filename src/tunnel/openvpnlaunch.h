#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What every OpenVPN run of this client gets, whether the client starts it
// itself or the privileged helper starts it for the client: the arguments
// around the profile and the credentials, and the rules for the credentials.
namespace OpenVpnLaunch {

// OpenVPN prints the data channel keys from verbosity 7 on; 4 is the most
// that is ever of use to the user's diagnosis. At 0 it does not even print
// that the tunnel came up; 3, what providers' profiles use, is the level at
// which every line the client reads is printed, so a quieter profile still
// runs at 3.
inline constexpr int lowestVerbosity = 3;
inline constexpr int highestVerbosity = 4;

// "--config", the profile, "--auth-user-pass", the credentials file, as the
// client has always run OpenVPN, then what keeps the run in the client's
// hands: the profile's own verbosity kept within lowestVerbosity and
// highestVerbosity (given after
// the profile, so that it wins) and pushed "verb" and "mute" options filtered
// out, their names bare or in either quote (given before the profile, so that
// no filter of the profile comes first). A server that changes OpenVPN's
// logging in a form the filters miss is caught by its output
// (OpenVpnMarkers' LoggingChanged).
QStringList arguments(const QString &ovpnPath, const QString &credentialsPath, int profileVerbosity);

// Empty when the user name and password may go into a credentials file;
// otherwise one sentence for the user. OpenVPN reads the file as two lines,
// so a line break would move text from the name into the password, and a NUL
// cuts a line short; an empty name or password is never what the provider meant.
QString credentialsRefusal(const QString &username, const QString &password);

// The credentials file: the user name, one line feed, the password, UTF-8.
QByteArray credentialsFileContent(const QString &username, const QString &password);

} // namespace OpenVpnLaunch
