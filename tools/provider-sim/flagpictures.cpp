#include "flagpictures.h"

#include <QDir>
#include <QFile>

namespace {

const QString folder = QStringLiteral(":/provider-sim/flags/");
const QString suffix = QStringLiteral(".svg");

} // namespace

QStringList flagPictureNames()
{
    QStringList names = QDir(folder).entryList({u'*' + suffix}, QDir::Files, QDir::Name);
    for (QString &name : names)
        name.chop(suffix.size());
    return names;
}

bool hasFlagPicture(const QString &name)
{
    return flagPictureNames().contains(name);
}

QByteArray flagPicture(const QString &name)
{
    // Only names from the list reach the file system, so no path can be smuggled in.
    if (!hasFlagPicture(name))
        return {};
    QFile file(folder + name + suffix);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
