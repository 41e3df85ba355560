#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// The files of one run (the profile, the credentials and what the hook
// learns of the tunnel) in a fresh folder
// that only root can enter, under the helper's state folder. The folder goes
// with the object.
class RunFolder
{
public:
    explicit RunFolder(const QString &stateFolder);

    // Empty when the folder is there; else why not.
    QString error() const { return m_folder.isValid() ? QString() : m_folder.errorString(); }
    QString path() const { return m_folder.path(); }
    QString profilePath() const { return m_folder.filePath(QStringLiteral("profile.ovpn")); }
    QString credentialsPath() const { return m_folder.filePath(QStringLiteral("credentials")); }
    // OpenVPN's answer for a private key's passphrase (askpass): a fixed word
    // that unlocks no key, so that a profile's encrypted key fails the start
    // instead of having OpenVPN ask a person (as root, through systemd's
    // password prompt, for ever).
    QString passphrasePath() const { return m_folder.filePath(QStringLiteral("passphrase")); }
    // Where the route-up hook leaves the tunnel's device and gateway (TunnelEndpoint).
    QString tunnelPath() const { return m_folder.filePath(QStringLiteral("tunnel")); }

    // Writes the profile, the credentials and the passphrase, readable and
    // writable by root alone from before their first byte; false with
    // `error` set when one cannot be written.
    bool write(const QByteArray &profile, const QByteArray &credentials, QString *error) const;

    // Makes the state folder root-only (0700) and removes the run folders
    // that an earlier helper, ended without its clean-up, left there. Refuses
    // (false, `error` set) a state folder that is a symbolic link, belongs to
    // another user than the helper's or may be written by others: someone
    // else could reach the connections' files there.
    static bool prepareStateFolder(const QString &stateFolder, QString *error);

private:
    QTemporaryDir m_folder;
};
