#include "runfolder.h"

#include <QDir>
#include <QFile>

namespace {

constexpr QLatin1StringView runFolderPrefix("run-");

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

} // namespace

RunFolder::RunFolder(const QString &stateFolder)
    : m_folder(stateFolder + u'/' + runFolderPrefix + QStringLiteral("XXXXXX")) // made 0700
{
}

bool RunFolder::write(const QByteArray &profile, const QByteArray &credentials, QString *error) const
{
    return writeOwnerOnly(profilePath(), profile, error) && writeOwnerOnly(credentialsPath(), credentials, error);
}

bool RunFolder::prepareStateFolder(const QString &stateFolder, QString *error)
{
    QDir folder(stateFolder);
    if (!folder.mkpath(QStringLiteral("."))
        || !QFile::setPermissions(stateFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("cannot make the state folder %1 root-only").arg(stateFolder);
        return false;
    }
    const QStringList leftovers = folder.entryList({runFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : leftovers)
        QDir(folder.filePath(name)).removeRecursively();
    return true;
}
