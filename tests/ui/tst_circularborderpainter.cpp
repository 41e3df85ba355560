// The connect button's arc, painted into an image (and once into a window):
// where the stroke lies for each progress, and that the ring is whole at
// every edge of its square.
#include "ui/circularborderpainter.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QtMath>
#include <QtTest>

namespace {

const QColor arcBlue = QColor::fromRgb(0x1D51C9);
constexpr qreal strokeWidth = 5;
constexpr int buttonSide = 180; // the connect button's disc

enum class Edge { Top, Right, Bottom, Left };

QImage paintedArc(qreal progress, int side)
{
    CircularBorderPainter arc;
    arc.setSize(QSizeF(side, side));
    arc.setProgress(progress);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    arc.paint(&canvas);
    return image;
}

// How much of the pixel the stroke covers, from 0 to 1: its blue against a
// transparent or black background, in an image of premultiplied pixels.
qreal coverage(const QImage &image, QPoint pixel)
{
    return qreal(qBlue(image.pixel(pixel))) / arcBlue.blue();
}

// The pixel under the middle of the stroke, `degrees` clockwise from the top.
QPoint onStroke(qreal degrees, int side)
{
    const qreal centre = side / 2.0;
    const qreal radius = (side - strokeWidth) / 2;
    const qreal angle = qDegreesToRadians(degrees);
    return QPoint(qFloor(centre + radius * qSin(angle)), qFloor(centre - radius * qCos(angle)));
}

// Clockwise from the top, in [-1, 359): a pixel a hair left of the top
// counts as where the arc starts.
qreal clockAngle(QPoint pixel, int side)
{
    const qreal dx = pixel.x() + 0.5 - side / 2.0;
    const qreal dy = pixel.y() + 0.5 - side / 2.0;
    const qreal degrees = qRadiansToDegrees(qAtan2(dx, -dy));
    return degrees < -1 ? degrees + 360 : degrees;
}

// From the middle of the square out to `edge`, the pixels of the middle row
// or column; the last one is on the edge.
QList<QPoint> rayTo(Edge edge, int side)
{
    const QPoint steps[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const QPoint step = steps[int(edge)];
    const QRect square(0, 0, side, side);
    QList<QPoint> ray;
    for (QPoint pixel(side / 2, side / 2); square.contains(pixel); pixel += step)
        ray << pixel;
    return ray;
}

// The stroke's width where the ray crosses it, in pixels.
qreal thicknessTowards(const QImage &image, Edge edge)
{
    qreal thickness = 0;
    for (const QPoint pixel : rayTo(edge, image.width()))
        thickness += coverage(image, pixel);
    return thickness;
}

// Clockwise from the top, where the ring meets `edge`.
qreal edgeDegrees(Edge edge)
{
    return 90.0 * int(edge);
}

QImage grabbed(QQuickWindow &window)
{
    return window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

Q_DECLARE_METATYPE(Edge)

class CircularBorderPainterTest : public QObject
{
    Q_OBJECT

private slots:
    void arcCoversItsShareFromTheTopClockwise_data();
    void arcCoversItsShareFromTheTopClockwise();
    void ringIsWholeAtEveryEdge_data();
    void ringIsWholeAtEveryEdge();
    void windowShowsTheWholeRingAndEachNewProgress();
};

void CircularBorderPainterTest::arcCoversItsShareFromTheTopClockwise_data()
{
    QTest::addColumn<qreal>("progress");
    QTest::addColumn<qreal>("sweptDegrees");
    // At 10°, 80°, 135°, 225° and 315° clockwise from the top.
    QTest::addColumn<QList<bool>>("drawn");

    QTest::newRow("nothing") << 0.0 << 0.0 << QList<bool>{false, false, false, false, false};
    QTest::newRow("a quarter: top to right") << 0.25 << 90.0 << QList<bool>{true, true, false, false, false};
    QTest::newRow("a half") << 0.5 << 180.0 << QList<bool>{true, true, true, false, false};
    QTest::newRow("three quarters") << 0.75 << 270.0 << QList<bool>{true, true, true, true, false};
    QTest::newRow("full ring") << 1.0 << 360.0 << QList<bool>{true, true, true, true, true};
    QTest::newRow("below 0 held at nothing") << -0.5 << 0.0 << QList<bool>{false, false, false, false, false};
    QTest::newRow("beyond 1 held at a full ring") << 1.5 << 360.0 << QList<bool>{true, true, true, true, true};
}

void CircularBorderPainterTest::arcCoversItsShareFromTheTopClockwise()
{
    QFETCH(qreal, progress);
    QFETCH(qreal, sweptDegrees);
    QFETCH(QList<bool>, drawn);

    const QImage image = paintedArc(progress, buttonSide);
    const QList<qreal> probes{10, 80, 135, 225, 315};
    for (int i = 0; i < probes.size(); ++i) {
        const QColor pixel = image.pixelColor(onStroke(probes.at(i), buttonSide));
        QVERIFY2((pixel == arcBlue) == drawn.at(i),
                 qPrintable(QStringLiteral("at %1°: %2").arg(probes.at(i)).arg(pixel.name(QColor::HexArgb))));
    }

    // Nothing beyond the swept part, up to the width of one pixel at the flat
    // ends; a pixel the stroke covers whole is the arc's blue.
    const qreal slack = 1;
    for (int y = 0; y < buttonSide; ++y) {
        for (int x = 0; x < buttonSide; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            const qreal angle = clockAngle(QPoint(x, y), buttonSide);
            QVERIFY2(sweptDegrees > 0 && angle <= sweptDegrees + slack,
                     qPrintable(QStringLiteral("%1,%2 at %3°").arg(x).arg(y).arg(angle)));
            if (pixel.alpha() == 255)
                QCOMPARE(pixel, arcBlue);
        }
    }
}

void CircularBorderPainterTest::ringIsWholeAtEveryEdge_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<Edge>("edge");

    const QList<std::pair<const char *, Edge>> edges{
        {"top", Edge::Top}, {"right", Edge::Right}, {"bottom", Edge::Bottom}, {"left", Edge::Left}};
    for (const int side : {buttonSide, 61}) {
        for (const auto &[name, edge] : edges)
            QTest::addRow("%d px, %s", side, name) << side << edge;
    }
}

// The stroke keeps its full width where the ring meets the square's edge,
// and reaches that edge: it is neither cut nor drawn smaller.
void CircularBorderPainterTest::ringIsWholeAtEveryEdge()
{
    QFETCH(int, side);
    QFETCH(Edge, edge);

    const QImage image = paintedArc(1, side);
    QCOMPARE(image.pixelColor(onStroke(edgeDegrees(edge), side)), arcBlue);
    const qreal thickness = thicknessTowards(image, edge);
    QVERIFY2(qAbs(thickness - strokeWidth) < 0.3, qPrintable(QString::number(thickness)));
    const QPoint outermost = rayTo(edge, side).last();
    QVERIFY2(coverage(image, outermost) > 0.9, qPrintable(QString::number(coverage(image, outermost))));
}

// As the scene draws the item: the ring whole at its right and bottom
// edges, and drawn again when the progress changes.
void CircularBorderPainterTest::windowShowsTheWholeRingAndEachNewProgress()
{
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(buttonSide, buttonSide);
    CircularBorderPainter arc(window.contentItem());
    arc.setSize(QSizeF(buttonSide, buttonSide));
    arc.setProgress(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QPoint bottom = onStroke(edgeDegrees(Edge::Bottom), buttonSide);
    QTRY_VERIFY(coverage(grabbed(window), bottom) > 0.9);
    const QImage whole = grabbed(window);
    for (const Edge edge : {Edge::Right, Edge::Bottom}) {
        const qreal thickness = thicknessTowards(whole, edge);
        QVERIFY2(qAbs(thickness - strokeWidth) < 0.3, qPrintable(QString::number(thickness)));
    }

    arc.setProgress(0.25);
    QTRY_COMPARE(coverage(grabbed(window), bottom), 0.0);
    QVERIFY(coverage(grabbed(window), onStroke(45, buttonSide)) > 0.9);
}

QTEST_MAIN(CircularBorderPainterTest)
#include "tst_circularborderpainter.moc"
