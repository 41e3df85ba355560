#pragma once

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QPainter;

// The layers of a soft box shadow painted once into one picture (SoftShadow
// places it): `layers` translucent rounded rectangles, each `extent / layers`
// wider than the one before, together as dark as `color`, around a card of
// corner radius `cornerRadius` that lies `extent` inside this item's edges.
// One picture to draw per frame where the layers as rectangles of their own
// were one each: under the connect button's ripple, which repaints the
// button every frame, eight discs of its size. The picture is handed to the
// scene graph as a texture and not kept (a QQuickPaintedItem keeps two
// copies under the software renderer).
class ShadowPainter : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
    Q_PROPERTY(qreal extent READ extent WRITE setExtent NOTIFY changed)

public:
    static constexpr int layers = 8;

    explicit ShadowPainter(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal extent() const { return m_extent; }
    void setExtent(qreal extent);

    // The layers, onto a painter for this item's size.
    void paint(QPainter *painter) const;

signals:
    void changed();

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void changeTo(qreal &field, qreal value);
    void repaint();

    bool m_pictureDirty = true;

    QColor m_color = Qt::transparent;
    qreal m_cornerRadius = 0;
    qreal m_extent = 0;
};
