#include "placeholderscreen.h"

PlaceholderScreen::PlaceholderScreen(Kind kind, AppContext &context, const QVariant &argument)
    : Screen(kind, context, argument)
{
}

QUrl PlaceholderScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/PlaceholderView.qml"));
}
