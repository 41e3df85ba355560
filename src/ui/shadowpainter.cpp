/*
 * Paints a soft shadow into an image once and shows it as a scene graph texture until something
 * changes. A new colour, radius, extent or item size goes through repaint(), which marks the
 * picture stale and asks for an update; updatePaintNode() then paints and uploads a fresh one, or
 * keeps the texture it has. With no pixels or a fully transparent colour there is no node at all.
 */
#include "shadowpainter.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

ShadowPainter::ShadowPainter(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph would not call updatePaintNode().
    setFlag(ItemHasContents);
}

void ShadowPainter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    repaint();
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
    repaint();
    emit changed();
}

void ShadowPainter::repaint()
{
    m_pictureDirty = true;
    update();
}

void ShadowPainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        repaint();
}

QSGNode *ShadowPainter::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    auto *image = static_cast<QSGImageNode *>(node);
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QSize pixels = (size() * ratio).toSize();
    if (pixels.isEmpty() || m_color.alpha() == 0) {
        delete image;
        m_pictureDirty = true;
        return nullptr;
    }
    if (!image) {
        image = window()->createImageNode();
        // The node owns its texture; nothing else here deletes one.
        image->setOwnsTexture(true);
        m_pictureDirty = true;
    }
    if (m_pictureDirty) {
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        // Lets paint() work in item units: at ratio 2, an item 100 wide gets an image of 200
        // pixels.
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter);
        painter.end();
        image->setTexture(window()->createTextureFromImage(picture));
        m_pictureDirty = false;
    }
    image->setRect(boundingRect());
    image->setFiltering(QSGTexture::Linear);
    return image;
}

void ShadowPainter::paint(QPainter *painter) const
{
    if (m_color.alpha() == 0)
        return;
    const QRectF card = QRectF(QPointF(0, 0), size()).adjusted(m_extent, m_extent, -m_extent, -m_extent);
    if (card.isEmpty())
        return;
    QColor layerColor = m_color;
    layerColor.setAlphaF(m_color.alphaF() / layers);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(layerColor);
    // With an extent of 16, layer 1 grows the card by 2 on each side and layer 8 by 16, out to the
    // item's edges. The layers overlap, so the shadow fades outwards.
    for (int layer = 1; layer <= layers; ++layer) {
        const qreal grow = m_extent * layer / layers;
        const QRectF rect = card.adjusted(-grow, -grow, grow, grow);
        // Held within half the side, as a Rectangle holds its radius.
        const qreal radius = qMin(m_cornerRadius + grow, qMin(rect.width(), rect.height()) / 2);
        painter->drawRoundedRect(rect, radius, radius);
    }
}
