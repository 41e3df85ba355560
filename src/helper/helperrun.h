#pragma once

#include "runfolder.h"
#include "tunnel/openvpnoutput.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <sys/types.h>

// One OpenVPN that the helper runs for a user: its command, its process and
// its folder, which goes when OpenVPN has ended. A run is made before its
// OpenVPN starts, so that it can wait for the user's earlier run to end and
// for its files to be written.
// It reads OpenVPN's lines for whether the tunnel is up (the markers the
// client reads too) and can make OpenVPN restart the tunnel at once.
class HelperRun : public QObject
{
    Q_OBJECT

public:
    // `arguments` name the files of `folder` (see writeFiles), which is
    // there until `ended`.
    HelperRun(int id, uid_t uid, std::unique_ptr<RunFolder> folder, const QString &program,
              const QStringList &arguments, const QProcessEnvironment &environment, QObject *parent = nullptr);
    ~HelperRun() override;

    int id() const { return m_id; }
    uid_t uid() const { return m_uid; }
    bool isStopping() const { return m_stopping; }
    // Whether start() has been called: until then no OpenVPN is there.
    bool hasStarted() const { return m_started; }
    // Whether its files are written: only then may it start.
    bool hasFiles() const { return m_hasFiles; }
    // OpenVPN said the tunnel is up, and has not restarted or ended since.
    bool isUp() const { return m_up; }
    // Where the route-up hook leaves the tunnel's device and gateway.
    QString tunnelPath() const { return m_folder ? m_folder->tunnelPath() : QString(); }

    // Writes the profile and the credentials into the run's folder; false
    // with `error` set.
    bool writeFiles(const QByteArray &profile, const QByteArray &credentials, QString *error);
    // Emits `starting`, then starts OpenVPN.
    void start();
    // Gives up a run that has not started: emits `dropped` with one
    // sentence for the user; neither OpenVPN nor `ended` follows.
    void drop(const QString &reason);
    // Asks OpenVPN to end (SIGTERM, so that it takes its routes and DNS
    // settings down) and kills it if it lingers. Returns at once.
    void stop();
    // Emits `recovering` with `cause` (HelperProtocol::Cause), then makes
    // OpenVPN take its tunnel down and connect again at once (SIGUSR1, its
    // soft restart) instead of waiting for its peer's time-out. Nothing when
    // OpenVPN is not running or is being stopped, or when the helper made it
    // restart less than restartHoldOffMs ago: OpenVPN is then still at it,
    // and a flood of causes makes one restart.
    void restart(QLatin1StringView cause);

    static constexpr int restartHoldOffMs = 5000;

signals:
    // OpenVPN is about to start; emitted once, before any `output`.
    void starting();
    void dropped(const QString &reason);
    // One line OpenVPN printed, without its line end.
    void output(const QString &line);
    // OpenVPN opened the tunnel's device: at its start and at each restart
    // that makes the device again (the name may change).
    void deviceOpened(const QString &device);
    // OpenVPN says the tunnel is up: at the first start and after each restart.
    void tunnelUp();
    // The tunnel that was up is down: OpenVPN restarts it, or has ended.
    void tunnelDown();
    // The helper is about to make OpenVPN restart (see restart()).
    void recovering(const QString &cause);
    // OpenVPN has ended (or never started); emitted once.
    void ended();

private:
    void relayOutput();
    void relay(const QString &line);
    void followTunnel(const QString &line);
    void finish();

    const int m_id;
    const uid_t m_uid;
    std::unique_ptr<RunFolder> m_folder;
    const QString m_program;
    const QStringList m_arguments;
    QProcess m_process;
    OpenVpnOutput::LineJoiner m_lines;
    QTimer m_killTimer;
    QElapsedTimer m_lastRestart; // invalid until the helper first restarts OpenVPN
    bool m_started = false;
    bool m_hasFiles = false;
    bool m_up = false;
    bool m_stopping = false;
    bool m_ended = false;
    bool m_withheld = false; // no more output relayed: OpenVPN's logging was changed by its server
};
