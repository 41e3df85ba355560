#include "placeholderscreen.h"

PlaceholderScreen::PlaceholderScreen(Kind kind, AppContext &context, const QVariant &argument)
    : Screen(kind, context, argument)
{
}

QString PlaceholderScreen::caption() const
{
    return argument().isValid() ? QStringLiteral("opened with %1").arg(argument().toString()) : QString();
}

QUrl PlaceholderScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/PlaceholderView.qml"));
}
