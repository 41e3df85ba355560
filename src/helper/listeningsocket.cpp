#include "listeningsocket.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long accepting pauses when the helper is out of descriptors or memory:
// long enough not to spin on a backlog it cannot take, short enough that a
// caller barely notices once connections have closed.
constexpr int retryMs = 250;
// Connections the kernel may hold for the helper before it accepts them.
constexpr int backlog = 64;
// Accepted in one go before the event loop runs again, so that a flood of
// connections does not hold up the runs' output.
constexpr int acceptsPerTurn = 64;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

ListeningSocket::ListeningSocket(QObject *parent)
    : QObject(parent)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        m_notifier->setEnabled(true);
        acceptWaiting();
    });
    connect(&m_fileWatch, &QFileSystemWatcher::fileChanged, this, &ListeningSocket::checkSocketFile);
}

ListeningSocket::~ListeningSocket()
{
    close();
}

bool ListeningSocket::listen(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("cannot listen on %1: the path is empty or too long for a socket").arg(path);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ::unlink(name.constData()); // an earlier helper's
    m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat file {};
    // Open to all: the kernel's credentials of each caller decide, not the
    // file's mode (bind made it under the unit's umask).
    if (m_descriptor < 0 || ::bind(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(name.constData(), 0666) != 0 || ::listen(m_descriptor, backlog) != 0
        || ::stat(name.constData(), &file) != 0) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, systemError(errno));
        close();
        return false;
    }
    m_path = path;
    m_fileDevice = file.st_dev;
    m_fileInode = file.st_ino;
    m_fileWatch.addPath(path);
    m_notifier = new QSocketNotifier(qintptr(m_descriptor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ListeningSocket::acceptWaiting);
    return true;
}

void ListeningSocket::close()
{
    m_retry.stop();
    delete m_notifier;
    m_notifier = nullptr;
    if (!m_path.isEmpty()) {
        m_fileWatch.removePath(m_path);
        if (isOwnSocketFile())
            ::unlink(QFile::encodeName(m_path).constData());
        m_path.clear();
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

void ListeningSocket::acceptWaiting()
{
    for (int taken = 0; taken < acceptsPerTurn && m_descriptor >= 0;) {
        const int descriptor = ::accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            if (m_pausedSince >= 0) {
                qInfo().noquote() << "accepting connections again after" << monotonicMs() - m_pausedSince << "ms";
                m_pausedSince = -1;
            }
            ++taken;
            emit accepted(descriptor);
            continue;
        }
        switch (errno) {
        case EAGAIN:
            return;
        case EINTR:
        case ECONNABORTED: // that caller gave up before it was accepted
        case EPROTO:
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            pauseAccepting(errno);
            return;
        default:
            fail(QStringLiteral("cannot accept connections on %1: %2").arg(m_path, systemError(errno)));
            return;
        }
    }
}

void ListeningSocket::pauseAccepting(int error)
{
    if (m_pausedSince < 0) {
        qWarning().noquote() << "cannot accept connections for the moment:" << systemError(error)
                             << "- trying again every" << retryMs << "ms";
        m_pausedSince = monotonicMs();
    }
    m_notifier->setEnabled(false);
    m_retry.start();
}

bool ListeningSocket::isOwnSocketFile() const
{
    struct stat file {};
    return ::lstat(QFile::encodeName(m_path).constData(), &file) == 0 && file.st_dev == m_fileDevice
           && file.st_ino == m_fileInode;
}

void ListeningSocket::checkSocketFile()
{
    if (isOwnSocketFile())
        return; // its mode or times changed
    fail(QStringLiteral("the socket file %1 was removed or replaced: nobody can connect any more").arg(m_path));
}

void ListeningSocket::fail(const QString &reason)
{
    m_retry.stop();
    m_notifier->setEnabled(false);
    m_fileWatch.removePath(m_path);
    emit failed(reason);
}
