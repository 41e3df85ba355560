#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QImage;

// Packs square images into one Windows ICO file whose entries are PNG-compressed
// (supported by Windows Vista and later, and by Qt's own ICO reader).
// Qt's ICO writer stores a single image per file, which is not enough for an
// application icon that has to look right from 16x16 up to 256x256.
QByteArray icoContainer(const QList<QImage> &images, QString *errorText);
