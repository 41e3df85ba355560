#include "privatefile.h"

#include <QFile>
#include <QSaveFile>

QString writePrivateFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return file.errorString();
    if (file.write(content) != content.size())
        // QSaveFile does not count a short write (disk full, size limit) as an error.
        return file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("written only in part");
    if (!file.commit())
        return file.errorString();
    return {};
}

void removePrivateFile(const QString &path)
{
    QFile::remove(path);
}
