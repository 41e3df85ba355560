/*
 * Supplies the page's address and a caption made from the opening argument.
 */
#include "placeholderscreen.h"

#include <QJsonObject>

PlaceholderScreen::PlaceholderScreen(Kind kind, AppContext &context, const QVariant &argument)
    : Screen(kind, context, argument)
{
}

QString PlaceholderScreen::caption() const
{
    if (!argument().isValid())
        return {};
    // A service entry names its service by `id`.
    const QJsonObject entry = argument().toJsonObject();
    // A plain value converts to an empty object and is shown as text: 7 gives "opened with 7", an
    // entry whose `id` is 7 gives "opened with service 7".
    const QString what = entry.isEmpty() ? argument().toString()
                                         : QStringLiteral("service %1").arg(entry.value(QLatin1String("id")).toInteger());
    return QStringLiteral("opened with %1").arg(what);
}

QUrl PlaceholderScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/PlaceholderView.qml"));
}
