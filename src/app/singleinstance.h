#pragma once

#include <QObject>

#include <memory>

class QLocalServer;
class QLockFile;

// One running client per user. The first start holds a lock file and listens
// on a local socket, both in the client's private temporary folder; a later
// start finds the lock taken, asks the running client to show its window and
// ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the running client (it then listens for
    // later starts); false when another one runs and was asked to show itself.
    bool claim();

signals:
    // A later start of the client asked this one to show its window.
    void showRequested();

private:
    bool askRunningToShow();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
