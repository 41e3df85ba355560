#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

// The tray's icon from the ICO file the tray set-up writes: its pictures
// stored as PNG (the client's own icon.ico holds only such), each read as PNG
// alone, up to `largestSide` (a notification area shows 16 to 48 pixels).
// Qt's own ICO reader decodes every picture of the file, the 256-pixel one
// too, and hands each PNG to an image reader that first loads every
// image-format plugin on the machine to ask whether one of them reads it.
// A file with no such picture is left to Qt's reader.
namespace TrayIconPictures {

constexpr int largestSide = 64;

QIcon fromIcoFile(const QString &path);

// The PNG pictures of the ICO data `ico` whose sides are at most
// `largestSide`, in the file's order; none when it is no ICO file or holds no
// such picture.
QList<QImage> pngPictures(const QByteArray &ico, int largestSide = TrayIconPictures::largestSide);

} // namespace TrayIconPictures
