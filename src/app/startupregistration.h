#pragma once

#include <QString>

// Registers the client to start with the user's logon, afresh at every start,
// so that the registration follows the executable when it moves. The outcome
// goes to the console only; it never stops the start.
//
// Windows: the value "TavrinVPN" under the current user's key
// Software\Microsoft\Windows\CurrentVersion\Run. Linux: the XDG autostart entry
// at `entryPath` (see defaultEntryPath).
namespace StartupRegistration {

void addToStartup(const QString &entryPath);

// Linux: $XDG_CONFIG_HOME/autostart/tavrinvpn.desktop (~/.config when unset);
// empty on Windows, which needs no file.
QString defaultEntryPath();

#ifndef Q_OS_WIN
// The autostart entry's content for a given executable.
QByteArray autostartEntry(const QString &executablePath);
#endif

} // namespace StartupRegistration
