#pragma once

#include "runfolder.h"
#include "tunnel/openvpnoutput.h"

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <sys/types.h>

// One OpenVPN that the helper runs for a user: its command, its process and
// its folder, which goes when OpenVPN has ended. A run is made before its
// OpenVPN starts, so that it can wait for the user's earlier run to end.
class HelperRun : public QObject
{
    Q_OBJECT

public:
    // `arguments` name the files of `folder`, which is there until `ended`.
    HelperRun(int id, uid_t uid, std::unique_ptr<RunFolder> folder, const QString &program,
              const QStringList &arguments, const QProcessEnvironment &environment, QObject *parent = nullptr);
    ~HelperRun() override;

    int id() const { return m_id; }
    uid_t uid() const { return m_uid; }
    bool isStopping() const { return m_stopping; }
    // Whether start() has been called: until then no OpenVPN is there.
    bool hasStarted() const { return m_started; }

    // Emits `starting`, then starts OpenVPN.
    void start();
    // Gives up a run that has not started: emits `dropped` with one
    // sentence for the user; neither OpenVPN nor `ended` follows.
    void drop(const QString &reason);
    // Asks OpenVPN to end (SIGTERM, so that it takes its routes and DNS
    // settings down) and kills it if it lingers. Returns at once.
    void stop();

signals:
    // OpenVPN is about to start; emitted once, before any `output`.
    void starting();
    void dropped(const QString &reason);
    // One line OpenVPN printed, without its line end.
    void output(const QString &line);
    // OpenVPN has ended (or never started); emitted once.
    void ended();

private:
    void relayOutput();
    void finish();

    const int m_id;
    const uid_t m_uid;
    std::unique_ptr<RunFolder> m_folder;
    const QString m_program;
    const QStringList m_arguments;
    QProcess m_process;
    OpenVpnOutput::LineJoiner m_lines;
    QTimer m_killTimer;
    bool m_started = false;
    bool m_stopping = false;
    bool m_ended = false;
};
