#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A desktop keyring of the test's own, reached the way the client reaches a
// real one: QtKeychain, through libsecret, over this process's session bus.
// The bus is a dbus-daemon in a temporary folder that starts nothing on
// demand; the keyring on it is the Secret Service stand-in
// (support/secret-service-standin), started with the behaviour a test asks
// for and stopped to leave the bus without a keyring. Its entries outlast a
// restart of the keyring, as a real keyring's do.
class PrivateKeyring
{
public:
    ~PrivateKeyring();

    // Starts the bus and makes it this process's session bus: call before
    // anything in the process uses the session bus (it is chosen once).
    // Clears the desktop variables, so that QtKeychain takes libsecret.
    bool startBus(QString *error);

    // Starts the keyring with the stand-in's options, e.g. {"--locked",
    // "--prompt", "dismiss"}; one already running is stopped first.
    bool start(const QStringList &options, QString *error);
    // Leaves the bus without a keyring.
    void stop();

    // The secrets the keyring holds.
    QStringList secrets() const;
    // Stops the keyring and empties it.
    void clear();

    // What the keyring was asked so far, one line a call: for a failure message.
    QString calls();

private:
    QString statePath() const { return m_folder.filePath(QStringLiteral("keyring.json")); }

    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_calls;
};
