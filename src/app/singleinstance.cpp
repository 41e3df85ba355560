#include "singleinstance.h"

#include "files/clienttempfolder.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QtDebug>

namespace {
const QByteArray showCommand = QByteArrayLiteral("show\n");
}

SingleInstance::SingleInstance(const ClientTempFolder &tempFolder, QObject *parent)
    : QObject(parent)
    , m_tempFolder(tempFolder)
{
}

// A socket file in the private folder; Windows names a pipe per user instead.
QString SingleInstance::socketPath() const
{
#ifdef Q_OS_WIN
    return QStringLiteral("tavrinvpn-") + qEnvironmentVariable("USERNAME");
#else
    return m_tempFolder.filePath(QStringLiteral("instance.sock"));
#endif
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    const QString lockPath = m_tempFolder.filePath(QStringLiteral("instance.lock"));
    if (lockPath.isEmpty())
        return true; // without a private folder there is no safe place to coordinate; just run

    m_lock = std::make_unique<QLockFile>(lockPath);
    // Held for the whole run: stale only when its process is gone, never by age.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (askRunningToShow())
            return false;
        qWarning() << "Another TavrinVPN seems to run but does not answer; starting anyway.";
    }

    QLocalServer::removeServer(socketPath()); // a socket file left by a crashed run
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->canReadLine() && peer->readLine() == showCommand)
                    emit showRequested();
                peer->disconnectFromServer();
            });
        }
    });
    if (!m_server->listen(socketPath()))
        qWarning().noquote() << "Cannot listen for later starts:" << m_server->errorString();
    return true;
}

// The running client may still be starting up: keep trying for a moment.
bool SingleInstance::askRunningToShow()
{
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(showCommand);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(1000);
            if (sent)
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}
