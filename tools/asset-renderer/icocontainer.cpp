/*
 * Builds the ICO in memory in two passes. All images are checked and encoded as PNG first, because
 * the directory at the front must state each entry's size and offset; then header, directory and
 * PNG data are written in the same order. Every failure returns an empty array and sets the error
 * text, so errorText must not be null.
 */
#include "icocontainer.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

namespace {

constexpr int maximumIcoSide = 256;
constexpr quint16 iconResourceType = 1;
// Three 16-bit fields make the 6 header bytes; an entry is four single bytes, two 16-bit and two
// 32-bit fields, 16 in all. The offsets below rely on both sizes.
constexpr int directoryHeaderBytes = 6;
constexpr int directoryEntryBytes = 16;

void appendLittleEndian16(QByteArray &out, quint16 value)
{
    // After the conversion the bytes in memory are in file order on any host: 32 is appended as 20
    // 00 in hex.
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

void appendLittleEndian32(QByteArray &out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

} // namespace

QByteArray icoContainer(const QList<QImage> &images, QString *errorText)
{
    if (images.isEmpty()) {
        *errorText = QStringLiteral("no image sizes given");
        return {};
    }

    QList<QByteArray> pngEntries;
    for (const QImage &image : images) {
        // A null QImage measures 0x0 and is refused here as well.
        if (image.width() != image.height() || image.width() < 1 || image.width() > maximumIcoSide) {
            *errorText = QStringLiteral("ICO images must be square and 1..%1 pixels, got %2x%3")
                             .arg(maximumIcoSide).arg(image.width()).arg(image.height());
            return {};
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // Converted so that the PNG matches the 32 bits per pixel stated in its directory entry.
        if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
            *errorText = QStringLiteral("PNG encoding failed: %1").arg(writer.errorString());
            return {};
        }
        pngEntries.append(png);
    }

    QByteArray ico;
    appendLittleEndian16(ico, 0); // reserved
    appendLittleEndian16(ico, iconResourceType);
    appendLittleEndian16(ico, quint16(images.size()));

    // The first PNG follows the whole directory: with two images it starts at 6 + 2 * 16 = 38, and
    // if it is 500 bytes long the second starts at 538.
    quint32 dataOffset = directoryHeaderBytes + directoryEntryBytes * images.size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        // A side of 256 does not fit the one-byte size fields and is stored as 0.
        const auto side = char(images[i].width() == maximumIcoSide ? 0 : images[i].width());
        ico.append(side);                  // width
        ico.append(side);                  // height
        ico.append(char(0));               // palette colour count: none
        ico.append(char(0));               // reserved
        appendLittleEndian16(ico, 1);      // colour planes
        appendLittleEndian16(ico, 32);     // bits per pixel
        appendLittleEndian32(ico, quint32(pngEntries[i].size()));
        appendLittleEndian32(ico, dataOffset);
        dataOffset += quint32(pngEntries[i].size());
    }
    // Must keep the order of the directory loop, or the offsets would point at the wrong images.
    for (const QByteArray &png : pngEntries)
        ico.append(png);
    return ico;
}
