#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` whole with `content`, readable and writable by
// its owner only from before its first byte: the bytes go to a temporary file
// beside it that is renamed over the old one, so the file on disk is always
// either the old or the new one, also when the writing process is killed.
// Empty on success, else what went wrong.
QString writePrivateFile(const QString &path, const QByteArray &content);

// Removes the file at `path`, and the temporary file that a writePrivateFile
// killed half-way may have left beside it.
void removePrivateFile(const QString &path);
