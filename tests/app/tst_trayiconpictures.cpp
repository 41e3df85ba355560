#include "app/trayiconpictures.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray clientIcon()
{
    QFile asset(QStringLiteral(":/assets/icon.ico"));
    return asset.open(QIODevice::ReadOnly) ? asset.readAll() : QByteArray();
}

QList<QSize> sizesOf(const QList<QImage> &pictures)
{
    QList<QSize> sizes;
    for (const QImage &picture : pictures)
        sizes.append(picture.size());
    return sizes;
}

// The client's icon with the data offset of its first entry replaced.
QByteArray withFirstOffset(QByteArray ico, quint32 offset)
{
    qToLittleEndian(offset, ico.data() + 6 + 12);
    return ico;
}

// Where the data of entry `index` ends.
qsizetype entryEnd(const QByteArray &ico, int index)
{
    const auto *entry = reinterpret_cast<const uchar *>(ico.constData()) + 6 + 16 * index;
    return qFromLittleEndian<quint32>(entry + 12) + qFromLittleEndian<quint32>(entry + 8);
}

const QList<QSize> trayPictures{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};

} // namespace

// The tray's icon read from the ICO file the tray set-up writes.
class TrayIconPicturesTest : public QObject
{
    Q_OBJECT

private slots:
    void theClientsIconGivesTheTraysSizes()
    {
        const QByteArray ico = clientIcon();
        QVERIFY(!ico.isEmpty());
        QCOMPARE(sizesOf(TrayIconPictures::pngPictures(ico)), trayPictures);
        // The 256-pixel picture is there for whoever asks for it.
        QCOMPARE(TrayIconPictures::pngPictures(ico, 256).size(), 6);
    }

    void damagedFilesGiveWhatTheyHold_data()
    {
        const QByteArray ico = clientIcon();
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("pictures");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("not an icon") << QByteArray("\x89PNG\r\n\x1a\n rest of a picture") << 0;
        QTest::newRow("a cursor file") << QByteArray(ico).replace(2, 1, "\x02") << 0;
        QTest::newRow("directory cut short") << ico.left(6 + 16 * 2 + 5) << 0;
        // In the middle of the 64-pixel picture, the last of the tray's.
        QTest::newRow("pictures cut short") << ico.left(entryEnd(ico, 4) - 10) << 4;
        QTest::newRow("an offset past the end") << withFirstOffset(ico, quint32(ico.size())) << 4;
        QTest::newRow("an offset near the top") << withFirstOffset(ico, 0xFFFFFFF0) << 4;
    }
    void damagedFilesGiveWhatTheyHold()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, pictures);
        QCOMPARE(TrayIconPictures::pngPictures(data).size(), pictures);
    }

    void theIconComesFromTheWrittenFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tray_icon.ico"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(clientIcon());
        file.close();
        const QIcon icon = TrayIconPictures::fromIcoFile(path);
        QCOMPARE(icon.availableSizes(), trayPictures);
    }

    // Qt's own ICO reading loads every image-format plugin to read the PNG
    // pictures; this reading asks none.
    void noImageFormatPluginIsLoaded()
    {
#ifdef Q_OS_LINUX
        const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats/");
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY2(!maps.readAll().contains(QFile::encodeName(plugins)), "an image-format plugin was loaded");
#else
        QSKIP("reads the process's mapped files from /proc");
#endif
    }
};

QTEST_MAIN(TrayIconPicturesTest)
#include "tst_trayiconpictures.moc"
