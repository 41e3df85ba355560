#pragma once

#include "ui/screen.h"

#include <QtQml/qqmlregistration.h>

// A plain page that names a screen which the client does not draw yet.
class PlaceholderScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")

public:
    PlaceholderScreen(Kind kind, AppContext &context, const QVariant &argument);

    QUrl viewUrl() const override;
};
