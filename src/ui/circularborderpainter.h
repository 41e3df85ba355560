#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The arc on the rim of the connect button: from the top of the circle,
// clockwise over `progress` of a full turn (0 draws nothing, 1 a full ring).
// The ring is centred at (w/2, w/2), w being the item's width, and its outer
// edge touches the sides of the w × w square: the stroke's middle runs on the
// circle of radius (w - lineWidth) / 2.
class CircularBorderPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    static constexpr QRgb arcColor = 0xFF1D51C9;
    static constexpr qreal lineWidth = 5;

    explicit CircularBorderPainter(QQuickItem *parent = nullptr);

    qreal progress() const { return m_progress; }
    // Values outside 0..1 are held at the nearer end.
    void setProgress(qreal progress);

    void paint(QPainter *painter) override;

signals:
    void progressChanged();

private:
    qreal m_progress = 0;
};
