#pragma once

#include <QJsonObject>
#include <QStringList>

class AppContext;
class SessionStore;

// What every successful sign-in does next (e-mail and password, Google,
// Apple): clear leftover OpenVPN configuration files, store the session and
// open the next screen on top of the sign-in screen.
namespace SessionStorageStep {

// The files directly inside `folder` (not in its sub-folders, and no folders)
// whose full path ends with ".ovpn", compared case-sensitively.
QStringList scanTempDirectoryForOvpnFiles(const QString &folder);

// True when the sign-in answer carries what the session needs: `access_token`
// (a text), `user.id` (an integer) and `user.email` (a text).
bool isUsable(const QJsonObject &signInAnswer);

// Runs the step with the loaded store. `resumeAllowed`: whether a stored
// connection (isconnected = 1) leads straight back to the connection screen.
void run(AppContext &context, SessionStore &store, const QJsonObject &signInAnswer, bool resumeAllowed);

} // namespace SessionStorageStep
