#pragma once

#include <QObject>

#include <memory>

class ClientTempFolder;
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
    // The lock and the socket go into `tempFolder`, which must outlive this object.
    explicit SingleInstance(const ClientTempFolder &tempFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the running client (it then listens for
    // later starts); false when another one runs and was asked to show itself.
    bool claim();

signals:
    // A later start of the client asked this one to show its window.
    void showRequested();

private:
    bool askRunningToShow();
    QString socketPath() const;

    const ClientTempFolder &m_tempFolder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
