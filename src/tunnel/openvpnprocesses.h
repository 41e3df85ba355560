#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the tunnel controller needs from the system to run OpenVPN: where its
// files go, how the program is launched, how every OpenVPN process is ended
// and how to tell whether one runs. Windows uses the command interpreter,
// taskkill and tasklist (openvpnprocesses_win.cpp); Linux runs the programs
// directly, without a shell (openvpnprocesses_unix.cpp).
namespace OpenVpnProcesses {

// The folder whose openvpn program is run before any other: the environment
// variable TAVRINVPN_INSTALL_DIR when set; otherwise
// "C:\Program Files\TavrinVPN\data\bin" on Windows and, on Linux,
// lib/tavrinvpn/bin beside the client's own bin folder (for /usr/bin/tavrinvpn:
// /usr/lib/tavrinvpn/bin).
QString installFolder();

// The client's temporary folder as the platform writes paths (backslashes
// on Windows); empty when there is none.
QString temporaryFolder();
// The ovpn file of a service: the temporary folder, "/", the id, ".ovpn"
// (C:\Tmp/42.ovpn on Windows). Empty without a temporary folder.
QString ovpnFilePath(qint64 serviceId);
// The one credentials file: the temporary folder and auth.txt, joined by the
// platform's separator (C:\Tmp\auth.txt). Empty without a temporary folder.
QString credentialsFilePath();

struct Launch
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    // Set when no launch is possible (no OpenVPN program to be found).
    QString problem;
};

// How to start OpenVPN with the two files.
Launch launchFor(const QString &ovpnPath, const QString &credentialsPath);

// Ends one OpenVPN process that the client started, and only that one: on
// Windows the started process is the command interpreter, so its whole tree
// is ended.
void endStartedProcess(QProcess &process);

// Starts the command that ends every OpenVPN process the user may end and
// returns as soon as it has started, without waiting for it. False, with the
// reason in `problem`, when it could not be started.
bool startKillingAll(QString *problem);

// Asks the system whether any OpenVPN process runs and hands the answer to
// `done` on the event loop (nullopt when the check could not be run). Dropped
// when `receiver` is gone by then.
void checkRunning(QObject *receiver, const std::function<void(std::optional<bool>)> &done);

struct Finished
{
    int exitCode = 0;
    QByteArray standardOutput;
};

// Runs `program` to its end and hands its exit code and output to `done` on
// the event loop, after the caller's handler; nullopt when it could not be
// started or crashed. Dropped when `receiver` is gone by then.
void runToEnd(const QString &program, const QStringList &arguments, QObject *receiver,
              const std::function<void(std::optional<Finished>)> &done);

} // namespace OpenVpnProcesses
