/*
 * Checks how asset addresses are rewritten to an image provider, and what an Image in a real QML
 * engine then makes of them. The address cases call the mapping directly. The loading cases build
 * a small Image from QML text on one shared engine, which is set up once before the first case,
 * and wait for its status. The last case inspects the whole process, so it also covers what the
 * earlier cases loaded.
 */
#include "ui/assetimages.h"

#include <QFile>
#include <QLibraryInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include <memory>

// The client's pictures as its views load them: through the asset provider,
// decoded at the size an Image asks for, and read as PNG alone.
class AssetImagesTest : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;

    // Returns null when the QML does not compile or its root is no item, so callers check the
    // result before use. The caller owns the item, which outlives the local component but still
    // needs the engine.
    std::unique_ptr<QQuickItem> image(const QByteArray &properties)
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nImage { " + properties + " }", QUrl());
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
        if (!item)
            qWarning().noquote() << component.errorString();
        return item;
    }

private slots:
    void initTestCase() { AssetImages::installOn(m_engine); }

    // Address and expected result differ only for a PNG directly in qrc:/assets/. The flag row has
    // a matching path and suffix, so there the scheme and host alone must keep it out.
    void onlyTheAssetPicturesComeFromTheProvider_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QUrl>("loadedFrom");
        QTest::newRow("asset") << QUrl("qrc:/assets/logo.png") << QUrl("image://assets/logo.png");
        QTest::newRow("other asset") << QUrl("qrc:/assets/nolocation.png") << QUrl("image://assets/nolocation.png");
        QTest::newRow("not a PNG") << QUrl("qrc:/assets/icon.ico") << QUrl("qrc:/assets/icon.ico");
        QTest::newRow("below the folder") << QUrl("qrc:/assets/hicolor/x.png") << QUrl("qrc:/assets/hicolor/x.png");
        QTest::newRow("another folder") << QUrl("qrc:/TavrinVPN/x.png") << QUrl("qrc:/TavrinVPN/x.png");
        QTest::newRow("a file") << QUrl("file:///assets/logo.png") << QUrl("file:///assets/logo.png");
        QTest::newRow("a flag") << QUrl("https://flags.test/assets/de.png") << QUrl("https://flags.test/assets/de.png");
        QTest::newRow("a view") << QUrl("qrc:/TavrinVPN/Main.qml") << QUrl("qrc:/TavrinVPN/Main.qml");
    }
    void onlyTheAssetPicturesComeFromTheProvider()
    {
        QFETCH(QUrl, url);
        QFETCH(QUrl, loadedFrom);
        QCOMPARE(AssetImages::loadedFrom(url), loadedFrom);
    }

    // The logo is drawn at four times its width of 100: an Image that asks for
    // 100 gets 100, in its proportions, and keeps its qrc:/assets/ source.
    void anAssetIsDecodedAtTheSizeAsked_data()
    {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("width") << QByteArray("sourceSize.width: 100") << QSize(100, 115);
        QTest::newRow("height") << QByteArray("sourceSize.height: 46") << QSize(40, 46);
        // The tighter side decides: 400x460 into 64x64 is limited by its height, and 400 * 64 /
        // 460 = 55.6 is cut to 55.
        QTest::newRow("both, within") << QByteArray("sourceSize: Qt.size(64, 64)") << QSize(55, 64);
        QTest::newRow("none: all of it") << QByteArray() << QSize(400, 460);
    }
    void anAssetIsDecodedAtTheSizeAsked()
    {
        QFETCH(QByteArray, size);
        QFETCH(QSize, decoded);
        const auto logo = image("source: \"qrc:/assets/logo.png\"; " + size);
        QVERIFY(logo);
        QTRY_COMPARE(logo->property("status").toInt(), 1); // Image.Ready
        // No width or height is set on the Image, so its implicit size is that of the decoded
        // picture.
        QCOMPARE(QSize(logo->implicitWidth(), logo->implicitHeight()), decoded);
        QCOMPARE(logo->property("source").toUrl(), QUrl("qrc:/assets/logo.png"));
    }

    void aMissingAssetIsAnError()
    {
        const auto missing = image("source: \"qrc:/assets/missing.png\"; sourceSize.width: 30");
        QVERIFY(missing);
        QTRY_COMPARE(missing->property("status").toInt(), 3); // Image.Error
    }

    // Qt's own loading of a PNG loads every image-format plugin to ask it
    // first; the assets' loading asks none.
    void noImageFormatPluginIsLoaded()
    {
#ifdef Q_OS_LINUX
        const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats/");
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        // Lists each file mapped into this process, shared libraries included, so a loaded plugin
        // would appear with its folder's path.
        const QByteArray mapped = maps.readAll();
        QVERIFY2(!mapped.contains(QFile::encodeName(plugins)), "an image-format plugin was loaded");
#else
        QSKIP("reads the process's mapped files from /proc");
#endif
    }
};

QTEST_MAIN(AssetImagesTest)
#include "tst_assetimages.moc"
