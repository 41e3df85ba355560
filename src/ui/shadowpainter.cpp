#include "shadowpainter.h"

#include <QPainter>

ShadowPainter::ShadowPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ShadowPainter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit changed();
}

void ShadowPainter::setCornerRadius(qreal radius)
{
    changeTo(m_cornerRadius, qMax(0.0, radius));
}

void ShadowPainter::setExtent(qreal extent)
{
    changeTo(m_extent, qMax(0.0, extent));
}

void ShadowPainter::changeTo(qreal &field, qreal value)
{
    if (value == field)
        return;
    field = value;
    update();
    emit changed();
}

void ShadowPainter::paint(QPainter *painter)
{
    if (m_color.alpha() == 0)
        return;
    const QRectF card = boundingRect().adjusted(m_extent, m_extent, -m_extent, -m_extent);
    if (card.isEmpty())
        return;
    QColor layerColor = m_color;
    layerColor.setAlphaF(m_color.alphaF() / layers);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(layerColor);
    for (int layer = 1; layer <= layers; ++layer) {
        const qreal grow = m_extent * layer / layers;
        const QRectF rect = card.adjusted(-grow, -grow, grow, grow);
        // Held within half the side, as a Rectangle holds its radius.
        const qreal radius = qMin(m_cornerRadius + grow, qMin(rect.width(), rect.height()) / 2);
        painter->drawRoundedRect(rect, radius, radius);
    }
}
