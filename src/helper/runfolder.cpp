/*
 * Keeps a run's profile and secrets in files of a private temporary folder, and readies the state
 * folder that holds such folders. prepareStateFolder() belongs before the first RunFolder is made
 * there, because it goes on to remove every folder with the run prefix, one in use included.
 */
#include "runfolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QLatin1StringView runFolderPrefix("run-");

// QFile buffers what is written, so without flush() a full disk would show only when the
// destructor closes the file, too late to report it.
bool writeOwnerOnly(const QString &path, const QByteArray &content, QString *error)
{
    QFile file(path);
    // NewOnly: a file that is somehow already there is never reused.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(content) != content.size() || !file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Opens the state folder itself (never what a symbolic link there points to)
// and makes it 0700, provided that it is a folder of the helper's own user
// that nobody else could have written to. Empty when it is, else why not.
QString makeRootOnly(const QString &stateFolder)
{
    // The checks and the chmod work on this descriptor and not on the path, so they concern one
    // and the same folder even if the path is exchanged meanwhile.
    const int folder = ::open(QFile::encodeName(stateFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return errno == ELOOP || errno == ENOTDIR ? QStringLiteral("it is a symbolic link or no folder")
                                                  : QString::fromLocal8Bit(std::strerror(errno));
    }
    // Mode 0775 is refused, since 0775 & 0022 leaves 0020; mode 0755 passes and becomes 0700.
    QString problem;
    struct stat status {};
    if (::fstat(folder, &status) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (status.st_uid != ::geteuid())
        problem = QStringLiteral("it belongs to uid %1, not to the helper's uid %2").arg(status.st_uid).arg(::geteuid());
    else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problem = QStringLiteral("others may write in it (mode %1)").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else if (::fchmod(folder, S_IRWXU) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    ::close(folder);
    return problem;
}

} // namespace

RunFolder::RunFolder(const QString &stateFolder)
    : m_folder(stateFolder + u'/' + runFolderPrefix + QStringLiteral("XXXXXX")) // made 0700
{
}

bool RunFolder::write(const QByteArray &profile, const QByteArray &credentials, QString *error) const
{
    return writeOwnerOnly(profilePath(), profile, error) && writeOwnerOnly(credentialsPath(), credentials, error)
           && writeOwnerOnly(passphrasePath(), QByteArrayLiteral("none\n"), error);
}

bool RunFolder::prepareStateFolder(const QString &stateFolder, QString *error)
{
    QDir folder(stateFolder);
    // mkpath() also succeeds on a folder that is already there, so an old folder goes through the
    // same checks as a new one.
    const QString problem = folder.mkpath(QStringLiteral(".")) ? makeRootOnly(stateFolder)
                                                                : QStringLiteral("it cannot be made");
    if (!problem.isEmpty()) {
        *error = QStringLiteral("the state folder %1 cannot be made root-only: %2").arg(stateFolder, problem);
        return false;
    }
    // Deleting waits until the folder is known to be the helper's own.
    const QStringList leftovers = folder.entryList({runFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : leftovers)
        QDir(folder.filePath(name)).removeRecursively();
    return true;
}
