#pragma once

#include <QString>

// The one folder where the client keeps its temporary files (the tray icon,
// the ovpn files, the credentials file, the single-instance socket).
//
// Linux: a private folder (mode 0700, owned by the user) named "tavrinvpn"
// under $XDG_RUNTIME_DIR, or "tavrinvpn-<uid>" under the system temp path when
// that is unset, so that no file with a fixed name sits in a shared folder.
// Windows: the user's temporary folder.
namespace ClientTempFolder {

// The folder's path, created on first use. Empty when no private folder can
// be had (the reason is on the console).
QString path();

// `name` inside the folder, joined by the platform's path rules.
QString filePath(const QString &name);

} // namespace ClientTempFolder
