// A soft shadow's layers painted into an image: dark under the card, fading
// across its reach, nothing beyond it, and round at the corners.
#include "ui/shadowpainter.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

constexpr int cardWidth = 100;
constexpr int cardHeight = 60;
constexpr int reach = 8;

QImage paintedShadow(const QColor &color, qreal cornerRadius)
{
    ShadowPainter shadow;
    shadow.setSize(QSizeF(cardWidth + 2 * reach, cardHeight + 2 * reach));
    shadow.setExtent(reach);
    shadow.setCornerRadius(cornerRadius);
    shadow.setColor(color);
    QImage image(cardWidth + 2 * reach, cardHeight + 2 * reach, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    shadow.paint(&canvas);
    return image;
}

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

class ShadowPainterTest : public QObject
{
    Q_OBJECT

private slots:
    void fadesAcrossItsReach()
    {
        const QImage image = paintedShadow(QColor::fromRgbF(0, 0, 0, 0.5), 4);
        const int middle = image.height() / 2;
        // Under the card every layer lies: each an eighth of the colour's
        // opacity, over one another.
        const qreal layered = 1 - std::pow(1 - 0.5 / ShadowPainter::layers, ShadowPainter::layers);
        QVERIFY(qAbs(alphaAt(image, image.width() / 2, middle) - layered * 255) <= 2);
        // Lighter outwards from the card's edge, down to the outermost layer
        // alone at the edge of the reach.
        int before = alphaAt(image, reach, middle);
        QVERIFY(before > 0);
        for (int x = reach - 1; x >= 0; --x) {
            const int alpha = alphaAt(image, x, middle);
            QVERIFY2(alpha <= before, qPrintable(QStringLiteral("darker at %1").arg(x)));
            before = alpha;
        }
        QVERIFY(alphaAt(image, reach, middle) > alphaAt(image, reach / 2, middle));
        QVERIFY(qAbs(alphaAt(image, 0, middle) - 0.5 / ShadowPainter::layers * 255) <= 2);
        // The outermost layer is rounded: its corner stays clear.
        QCOMPARE(alphaAt(image, 0, 0), 0);
        QVERIFY(alphaAt(image, reach / 2, middle) > 0);
    }

    void aDiscCastsARoundShadow()
    {
        // A corner radius beyond half the side makes every layer a disc.
        ShadowPainter shadow;
        const int side = 60 + 2 * reach;
        shadow.setSize(QSizeF(side, side));
        shadow.setExtent(reach);
        shadow.setCornerRadius(1000);
        shadow.setColor(Qt::black);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        shadow.paint(&canvas);
        const int mid = side / 2;
        QVERIFY(alphaAt(image, 1, mid) > 0);
        QVERIFY(alphaAt(image, mid, 1) > 0);
        QCOMPARE(alphaAt(image, 4, 4), 0);
    }

    void aTransparentShadowPaintsNothing()
    {
        const QImage image = paintedShadow(Qt::transparent, 4);
        QCOMPARE(alphaAt(image, image.width() / 2, image.height() / 2), 0);
    }
};

QTEST_MAIN(ShadowPainterTest)
#include "tst_shadowpainter.moc"
