#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

struct Caller;

// The built tavrinvpn-helper as its own process, as systemd runs it but with
// its socket and state folder in a temporary folder of the test. Its socket
// folder is open to every user (other uids of the test connect), its state
// folder is the helper's to make root-only. It gets no system bus of the
// machine: the test names one (or an address where nothing listens), so that
// its hook never reaches the machine's own systemd-resolved.
class HelperProcess
{
public:
    HelperProcess();
    ~HelperProcess(); // ends the helper as systemd would

    // Starts the helper with `--group trustedGroup` and `extraArguments`, and
    // waits until it listens. False with the helper's words on failure.
    bool start(gid_t trustedGroup, const QString &systemBusAddress, const QStringList &extraArguments = {},
               QString *error = nullptr);
    // Starts the helper as start() does, with no system bus and the shell
    // script `openvpnScript` (written as a program into `folder`) as its
    // OpenVPN, and `extraArguments`. False with the helper's words as a warning.
    bool startWithOpenVpn(gid_t trustedGroup, const QString &openvpnScript, const QString &folder,
                          const QStringList &extraArguments = {});
    // SIGTERM, then waits for the end; the helper's exit code, or -1 when it
    // crashed or had to be killed. Also after the helper has ended.
    int terminate();

    QString socketPath() const { return m_folder.filePath(QStringLiteral("socket/helper.sock")); }
    QString stateFolder() const { return m_folder.filePath(QStringLiteral("runs")); }
    // The run folders in the state folder now.
    QStringList runFolders() const;
    // Whether `caller` has a run, as the helper's status answers it.
    bool isRunning(const Caller &caller);
    // Stops every run of `caller` and waits until none is left (15 seconds
    // at most); false when one is left.
    bool stopRuns(const Caller &caller);
    // What the helper wrote on standard error (its journal lines).
    QString log();

    QProcess process;

private:
    QTemporaryDir m_folder;
    QString m_log;
};
