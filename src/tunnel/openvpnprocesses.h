#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ClientTempFolder;

// What the client needs from the system to run OpenVPN: where its files go,
// how the program is launched, how the user's OpenVPN runs are ended and how
// to tell whether one goes on. One per client, shared by every tunnel
// controller and by whoever else stops tunnels, so that it knows of every
// kill the client started and tells of each. Windows uses the command interpreter, taskkill and
// tasklist (openvpnprocesses_win.cpp); Linux asks the privileged helper where
// one answers and runs the programs directly, without a shell, for the
// user's own processes (openvpnprocesses_unix.cpp).
class OpenVpnProcesses : public QObject
{
    Q_OBJECT

public:
    // `installFolder`: the folder whose openvpn program is run before any
    // other (see defaultInstallFolder). `tempFolder`: where the ovpn and
    // credentials files go; it must outlive this object. `helperSocketPath`:
    // where the privileged helper listens (empty: never ask one).
    OpenVpnProcesses(QString installFolder, const ClientTempFolder &tempFolder, QString helperSocketPath = {});

    // "C:\Program Files\TavrinVPN\data\bin" on Windows; on Linux
    // lib/tavrinvpn/bin beside the client's own bin folder (for
    // /usr/bin/tavrinvpn: /usr/lib/tavrinvpn/bin).
    static QString defaultInstallFolder();

    const QString &installFolder() const { return m_installFolder; }
    const QString &helperSocketPath() const { return m_helperSocketPath; }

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

    // How to start OpenVPN with the two files (OpenVpnLaunch::arguments).
    Launch launchFor(const QString &ovpnPath, const QString &credentialsPath, int profileVerbosity) const;

    // Ends one OpenVPN process that the client started, and only that one: on
    // Windows the started process is the command interpreter, so its whole
    // tree is ended.
    static void endStartedProcess(QProcess &process);

    // Starts ending the user's OpenVPN runs, without waiting for them: the
    // helper's runs for this user and the user's own OpenVPN processes (not
    // only the client's; never another user's, nor a tunnel of the system).
    // Deletes the credentials file: no start needs it any more. False when
    // the kill command could not be started (the reason is on the console).
    bool killOpenVpn();

    // Deletes the credentials file; a missing file is no error.
    void deleteCredentialsFile() const;

    // How many kills have been started so far: a run that ends after a kill
    // that came later than its start was ended by the client, not by itself.
    quint64 killsStarted() const { return m_killsStarted; }

    // Asks whether one of the user's OpenVPN runs goes on (the helper's for
    // this user, or a process of the user's own) and hands the answer to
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

signals:
    // A kill of the user's OpenVPN runs has been started (killsStarted() has
    // grown): whatever ran is going down, whoever asked for it.
    void killStarted();

private:
    // Starts the platform's command that ends the user's OpenVPN processes;
    // false, with the reason in `problem`, when it could not be started.
    static bool startKillingAll(QString *problem);
    // The platform's own check for the user's OpenVPN processes.
    static void checkOwnProcesses(QObject *receiver, const std::function<void(std::optional<bool>)> &done);

    QString m_installFolder;
    QString m_helperSocketPath;
    const ClientTempFolder &m_tempFolder;
    quint64 m_killsStarted = 0;
    // Owns the stop requests to the helper that nobody waits for.
    QObject m_helperRequests;
};
