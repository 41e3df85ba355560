/*
 * Builds a QIcon from the PNG pictures inside an ICO file. fromIcoFile reads the whole file and
 * hands its bytes to pngPictures, which walks the directory and decodes, through readPng, the
 * entries that are small enough, lie within the data and start with the PNG signature. A bad entry
 * costs only itself; if nothing is left, the path goes to QIcon instead.
 */
#include "trayiconpictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

namespace {

// ICONDIR: reserved 0, type 1 (icon), count; then one ICONDIRENTRY of 16
// bytes per picture: width and height (0 meaning 256), colours, reserved,
// planes, bits per pixel, byte size and byte offset of the picture's data.
constexpr int headerSize = 6;
constexpr int entrySize = 16;
const QByteArray pngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

QImage readPng(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // Naming the format and turning detection off keeps the reader from trying other formats on
    // the data.
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QList<QImage> TrayIconPictures::pngPictures(const QByteArray &ico, int largestSide)
{
    QList<QImage> pictures;
    if (ico.size() < headerSize)
        return pictures;
    const auto *bytes = reinterpret_cast<const uchar *>(ico.constData());
    if (qFromLittleEndian<quint16>(bytes) != 0 || qFromLittleEndian<quint16>(bytes + 2) != 1)
        return pictures;
    const int count = qFromLittleEndian<quint16>(bytes + 4);
    for (int i = 0; i < count; ++i) {
        // Entry 2, for example, starts at 6 + 2 * 16 = 38. A directory cut short ends the loop,
        // and the pictures found so far are kept.
        const qsizetype entry = headerSize + qsizetype(i) * entrySize;
        if (entry + entrySize > ico.size())
            break;
        const int width = bytes[entry] == 0 ? 256 : bytes[entry];
        const int height = bytes[entry + 1] == 0 ? 256 : bytes[entry + 1];
        const quint32 size = qFromLittleEndian<quint32>(bytes + entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(bytes + entry + 12);
        // The size is compared with what remains after the offset, because a 32-bit sum could
        // wrap: offset 100 plus size 4294967280 would give 84 and pass.
        if (width > largestSide || height > largestSide || offset > quint32(ico.size())
            || size > quint32(ico.size()) - offset)
            continue;
        const QByteArray data = ico.mid(offset, size);
        if (!data.startsWith(pngSignature))
            continue;
        const QImage picture = readPng(data);
        if (!picture.isNull())
            pictures.append(picture);
    }
    return pictures;
}

QIcon TrayIconPictures::fromIcoFile(const QString &path)
{
    QFile file(path);
    const QList<QImage> pictures =
        file.open(QIODevice::ReadOnly) ? pngPictures(file.readAll()) : QList<QImage>();
    if (pictures.isEmpty())
        return QIcon(path);
    QIcon icon;
    for (const QImage &picture : pictures)
        icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}
