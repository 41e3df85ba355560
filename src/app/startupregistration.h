#pragma once

#include <QString>

// Registers the client to start with the user's logon, afresh at every start,
// so that the registration follows the executable when it moves. The outcome
// goes to the console only; it never stops the start.
//
// Windows: the value "TavrinVPN" under the current user's key
// Software\Microsoft\Windows\CurrentVersion\Run. Linux: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/tavrinvpn.desktop (~/.config when unset).
namespace StartupRegistration {

void addToStartup();

#ifndef Q_OS_WIN
// The autostart entry's path, and its content for a given executable.
QString autostartEntryPath();
QByteArray autostartEntry(const QString &executablePath);
#endif

} // namespace StartupRegistration
