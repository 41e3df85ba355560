#pragma once

#include "runfolder.h"

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <sys/types.h>

// One OpenVPN that the helper runs for a user: its process and its folder,
// which goes when OpenVPN has ended.
class HelperRun : public QObject
{
    Q_OBJECT

public:
    HelperRun(int id, uid_t uid, std::unique_ptr<RunFolder> folder, QObject *parent = nullptr);
    ~HelperRun() override;

    int id() const { return m_id; }
    uid_t uid() const { return m_uid; }
    bool isStopping() const { return m_stopping; }

    // `arguments` names the files of folder(), which is there until `ended`.
    void start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    const RunFolder &folder() const { return *m_folder; }
    // Asks OpenVPN to end (SIGTERM, so that it takes its routes and DNS
    // settings down) and kills it if it lingers. Returns at once.
    void stop();

signals:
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
    QProcess m_process;
    QTimer m_killTimer;
    bool m_stopping = false;
    bool m_ended = false;
};
