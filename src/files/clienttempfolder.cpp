#include "clienttempfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
QString resolve(const QString &)
{
    return QDir::tempPath();
}
#else
// A folder that someone else made (or a link planted in a shared temp folder)
// is never used: it must be a real directory owned by the user whose files
// the client makes (the effective user). Access for others is taken away if
// an earlier run left any.
bool makePrivate(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

QString resolve(const QString &runtimeDir)
{
    const QString path = runtimeDir.isEmpty()
        ? QDir(QDir::tempPath()).filePath(QStringLiteral("tavrinvpn-%1").arg(::geteuid()))
        : QDir(runtimeDir).filePath(QStringLiteral("tavrinvpn"));
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning().noquote() << "Cannot create the temporary folder" << path << ":" << qt_error_string(errno);
        return {};
    }
    if (!makePrivate(path)) {
        qWarning().noquote() << "The temporary folder" << path
                             << "is not a private folder of this user; not using it.";
        return {};
    }
    return path;
}
#endif

} // namespace

ClientTempFolder::ClientTempFolder(QString runtimeFolder)
    : m_runtimeFolder(std::move(runtimeFolder))
{
}

QString ClientTempFolder::path() const
{
    if (m_resolved.isEmpty() || !QFileInfo::exists(m_resolved))
        m_resolved = resolve(m_runtimeFolder);
    return m_resolved;
}

QString ClientTempFolder::filePath(const QString &name) const
{
    const QString folder = path();
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(QDir(folder).filePath(name));
}
