#include "circularborderpainter.h"

#include <QPainter>
#include <QPainterPath>

CircularBorderPainter::CircularBorderPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CircularBorderPainter::setProgress(qreal progress)
{
    progress = qBound(0.0, progress, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
    emit progressChanged();
}

void CircularBorderPainter::paint(QPainter *painter)
{
    if (m_progress <= 0)
        return;
    // The stroke is centred on its circle: half a stroke in from the edges,
    // none of it falls outside the item and is cut off.
    const qreal inset = lineWidth / 2;
    const qreal diameter = width() - lineWidth;
    const QRectF circle(inset, inset, diameter, diameter);
    // Qt counts angles counter-clockwise from three o'clock: the top is at 90°
    // and a negative sweep runs clockwise.
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    arc.arcTo(circle, 90, -360 * m_progress);

    painter->setRenderHint(QPainter::Antialiasing);
    // Flat ends: the stroke covers exactly the swept part of the circle.
    const QPen pen(QColor::fromRgba(arcColor), lineWidth, Qt::SolidLine, Qt::FlatCap);
    painter->strokePath(arc, pen);
}
