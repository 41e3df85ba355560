/*
 * Writes each cover into a temporary folder and bind-mounts it over its target; the destructor
 * body detaches the mounts before the folder holding their sources is removed.
 */
#include "systemfilecovers.h"

#include <QFile>

#include <sys/mount.h>

SystemFileCovers::~SystemFileCovers()
{
    for (const QString &target : std::as_const(m_covered))
        ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
}

bool SystemFileCovers::cover(const QString &target, const QByteArray &content)
{
    QFile file(m_folder.filePath(target.section(u'/', -1)));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush()
        || ::mount(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData(), nullptr,
                   MS_BIND, nullptr) != 0)
        return false;
    // Noted after the mount worked, so the destructor detaches no failed cover.
    m_covered.append(target);
    return true;
}
