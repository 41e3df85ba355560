#include "privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The one temporary file of `path`, beside it.
QByteArray temporaryPath(const QString &path)
{
    const QFileInfo target(path);
    return QFile::encodeName(target.dir().filePath(QLatin1Char('.') + target.fileName() + QLatin1String(".new")));
}

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes all of `content`, however the kernel splits it.
bool writeAll(int fd, const QByteArray &content)
{
    const char *next = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

} // namespace

// The new bytes go to one temporary file of a fixed name beside the target
// (".<name>.new"), which is then renamed over it. A write that is killed
// half-way leaves the target as it was and at most that one file, which the
// next write removes first; a temporary file of a new name each time (as
// QSaveFile makes them) would pile up, each a copy of a secret. The data is
// synced before the rename, so that a power loss cannot leave the new name
// on bytes that never reached the disk; the folder is not synced, so a power
// loss may still bring the old file back, which is as whole.
QString writePrivateFile(const QString &path, const QByteArray &content)
{
    const QByteArray finalName = QFile::encodeName(path);
    const QByteArray temporary = temporaryPath(path);

    if (::unlink(temporary.constData()) != 0 && errno != ENOENT)
        return lastError();
    // Owner-only from the start; never through a link put in its place.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return lastError();
    QString problem;
    if (!writeAll(fd, content) || ::fdatasync(fd) != 0)
        problem = lastError();
    if (::close(fd) != 0 && problem.isEmpty())
        problem = lastError();
    if (problem.isEmpty() && ::rename(temporary.constData(), finalName.constData()) != 0)
        problem = lastError();
    if (!problem.isEmpty())
        ::unlink(temporary.constData());
    return problem;
}

void removePrivateFile(const QString &path)
{
    QFile::remove(path);
    ::unlink(temporaryPath(path).constData());
}
