#pragma once

#include "ui/screen.h"

#include <QtQml/qqmlregistration.h>

// A plain page that names a screen which the client does not draw yet.
class PlaceholderScreen : public Screen
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption CONSTANT)
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")

public:
    PlaceholderScreen(Kind kind, AppContext &context, const QVariant &argument);

    QUrl viewUrl() const override;

    // What the screen was opened with, for the page; empty when nothing.
    QString caption() const;
};
