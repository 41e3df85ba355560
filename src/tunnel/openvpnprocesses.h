#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ClientTempFolder;

// What the client needs from the system to run OpenVPN: where its files go,
// how the program is launched, how every OpenVPN process is ended and how to
// tell whether one runs. One per client, shared by every tunnel controller and
// by whoever else stops tunnels, so that it knows of every kill the client
// started. Windows uses the command interpreter, taskkill and tasklist
// (openvpnprocesses_win.cpp); Linux runs the programs directly, without a
// shell (openvpnprocesses_unix.cpp).
class OpenVpnProcesses
{
public:
    // `installFolder`: the folder whose openvpn program is run before any
    // other (see defaultInstallFolder). `tempFolder`: where the ovpn and
    // credentials files go; it must outlive this object.
    OpenVpnProcesses(QString installFolder, const ClientTempFolder &tempFolder);

    // "C:\Program Files\TavrinVPN\data\bin" on Windows; on Linux
    // lib/tavrinvpn/bin beside the client's own bin folder (for
    // /usr/bin/tavrinvpn: /usr/lib/tavrinvpn/bin).
    static QString defaultInstallFolder();

    const QString &installFolder() const { return m_installFolder; }

    // The client's temporary folder as the platform writes paths (backslashes
    // on Windows); empty when there is none.
    QString temporaryFolder() const;
    // The ovpn file of a service: the temporary folder, "/", the id, ".ovpn"
    // (C:\Tmp/42.ovpn on Windows). Empty without a temporary folder.
    QString ovpnFilePath(qint64 serviceId) const;
    // The one credentials file: the temporary folder and auth.txt, joined by
    // the platform's separator (C:\Tmp\auth.txt). Empty without a temporary folder.
    QString credentialsFilePath() const;

    struct Launch
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        // Set when no launch is possible (no OpenVPN program to be found).
        QString problem;
    };

    // How to start OpenVPN with the two files.
    Launch launchFor(const QString &ovpnPath, const QString &credentialsPath) const;

    // Ends one OpenVPN process that the client started, and only that one: on
    // Windows the started process is the command interpreter, so its whole
    // tree is ended.
    static void endStartedProcess(QProcess &process);

    // Starts ending every OpenVPN process the user may end (not only the
    // client's), without waiting for them, and deletes the credentials file:
    // no start needs it any more. False when the kill command could not be
    // started (the reason is on the console).
    bool killOpenVpn();

    // Deletes the credentials file; a missing file is no error.
    void deleteCredentialsFile() const;

    // How many kills have been started so far: a run that ends after a kill
    // that came later than its start was ended by the client, not by itself.
    quint64 killsStarted() const { return m_killsStarted; }

    // Asks the system whether any OpenVPN process runs and hands the answer to
    // `done` on the event loop (nullopt when the check could not be run).
    // Dropped when `receiver` is gone by then.
    void checkRunning(QObject *receiver, const std::function<void(std::optional<bool>)> &done) const;

    struct Finished
    {
        int exitCode = 0;
        QByteArray standardOutput;
    };

    // Runs `program` to its end and hands its exit code and output to `done`
    // on the event loop, after the caller's handler; nullopt when it could not
    // be started or crashed. Dropped when `receiver` is gone by then.
    static void runToEnd(const QString &program, const QStringList &arguments, QObject *receiver,
                         const std::function<void(std::optional<Finished>)> &done);

private:
    // Starts the platform's command that ends every OpenVPN process; false,
    // with the reason in `problem`, when it could not be started.
    static bool startKillingAll(QString *problem);

    QString m_installFolder;
    const ClientTempFolder &m_tempFolder;
    quint64 m_killsStarted = 0;
};
