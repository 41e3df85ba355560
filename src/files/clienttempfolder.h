#pragma once

#include <QString>

// The one folder where the client keeps its temporary files (the tray icon,
// the ovpn files, the credentials file, the single-instance socket).
//
// Linux: a private folder (mode 0700, owned by the user) named "tavrinvpn"
// under the user's runtime folder ($XDG_RUNTIME_DIR), or "tavrinvpn-<uid>"
// under the system temp path without one, so that no file with a fixed name
// sits in a shared folder. Windows: the user's temporary folder.
class ClientTempFolder
{
public:
    // `runtimeFolder`: the user's runtime folder; empty when there is none.
    explicit ClientTempFolder(QString runtimeFolder);

    // The folder's path, created on first use and again if it vanished.
    // Empty when no private folder can be had (the reason is on the console).
    QString path() const;

    // `name` inside the folder, joined by the platform's path rules; empty
    // without a folder.
    QString filePath(const QString &name) const;

private:
    QString m_runtimeFolder;
    mutable QString m_resolved;
};
