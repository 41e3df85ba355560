#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

class QSocketNotifier;

// The helper's Unix stream socket at a path, open to every user, and the
// accepting of its connections. It never stops listening while the helper
// runs: when accept() fails for want of descriptors or memory it pauses,
// says so once and tries again, where Qt's QLocalServer would close the
// socket and remove its file for good. An error it cannot get past, or the
// socket file removed or replaced, is reported as failed.
class ListeningSocket : public QObject
{
    Q_OBJECT

public:
    explicit ListeningSocket(QObject *parent = nullptr);
    ~ListeningSocket() override;

    // Listens on `path`, replacing a socket file an earlier helper left.
    bool listen(const QString &path, QString *error);
    // Takes no more connections and removes the socket file.
    void close();

signals:
    // A new connection's descriptor (non-blocking, close-on-exec), now the
    // receiver's to close.
    void accepted(int descriptor);
    // Nobody can connect any more; `reason` is one journal sentence.
    void failed(const QString &reason);

private:
    void acceptWaiting();
    void pauseAccepting(int error);
    // Whether the file at the path is still the socket this one bound.
    bool isOwnSocketFile() const;
    void checkSocketFile();
    void fail(const QString &reason);

    int m_descriptor = -1;
    QString m_path;
    dev_t m_fileDevice = 0;
    ino_t m_fileInode = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_retry;
    QFileSystemWatcher m_fileWatch;
    qint64 m_pausedSince = -1; // the monotonic clock's ms while accepting pauses
};
