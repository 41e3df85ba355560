/*
 * Decodes the PNG pictures of the /assets/ resource folder at the size a QML item asks for. The
 * interceptor turns their qrc addresses into image addresses, for which the engine asks the
 * provider, and that reads the same file from the resources. The rewriting drops the folder and
 * the provider puts it back, so both must use the same constant.
 */
#include "assetimages.h"

#include <QImageReader>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQuickImageProvider>

namespace {

const QString providerName = QStringLiteral("assets");
const QString assetFolder = QStringLiteral("/assets/");
const QString pngSuffix = QStringLiteral(".png");

// The size to decode at: `requested` with its empty side (0 or less) following
// the picture's proportions, or within it when both are given.
QSize decodedSize(const QSize &picture, const QSize &requested)
{
    // An unreadable picture has an empty size; leaving here also keeps the divisions below from
    // dividing by zero.
    if (picture.isEmpty() || (requested.width() <= 0 && requested.height() <= 0))
        return picture;
    // A 200x100 picture asked for at height 50 gets width 200 * 50 / 100 = 100; the minimum of 1
    // keeps a very narrow one from vanishing.
    if (requested.width() <= 0)
        return {qMax(1, qRound(qreal(picture.width()) * requested.height() / picture.height())), requested.height()};
    if (requested.height() <= 0)
        return {requested.width(), qMax(1, qRound(qreal(picture.height()) * requested.width() / picture.width()))};
    return picture.scaled(requested, Qt::KeepAspectRatio);
}

class AssetImageProvider : public QQuickImageProvider
{
public:
    AssetImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // Only PNG, named as such: no other reader is asked.
        QImageReader reader(QLatin1Char(':') + assetFolder + id, "png");
        reader.setAutoDetectImageFormat(false);
        const QSize picture = reader.size();
        // Reports the file's own size, not the decoded one.
        if (size)
            *size = picture;
        reader.setScaledSize(decodedSize(picture, requestedSize));
        return reader.read();
    }
};

class AssetUrlInterceptor : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        // Other types, such as QML files and scripts, must keep their address to load.
        return type == UrlString ? AssetImages::loadedFrom(url) : url;
    }
};

} // namespace

QUrl AssetImages::loadedFrom(const QUrl &url)
{
    const QString path = url.path();
    if (url.scheme() != QLatin1String("qrc") || !url.host().isEmpty() || !path.startsWith(assetFolder)
        || !path.endsWith(pngSuffix) || path.indexOf(QLatin1Char('/'), assetFolder.size()) != -1)
        return url;
    QUrl provided;
    provided.setScheme(QStringLiteral("image"));
    provided.setHost(providerName);
    // Starting one character early keeps the slash a path needs after a host: "/assets/a.png"
    // becomes "/a.png".
    provided.setPath(path.mid(assetFolder.size() - 1));
    return provided;
}

void AssetImages::installOn(QQmlEngine &engine)
{
    // Holds no state: one serves every engine.
    static AssetUrlInterceptor interceptor;
    engine.addUrlInterceptor(&interceptor);
    // The engine owns its provider, so each gets a new one; it does not own the interceptor.
    engine.addImageProvider(providerName, new AssetImageProvider);
}
