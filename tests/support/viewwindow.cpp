/*
 * Shows the views of the client's navigation in one window, with a scripted backend behind the
 * services. The constructor connects pushView before a screen can be opened, so that open() finds
 * the new view in the window right after the push.
 */
#include "viewwindow.h"

#include "ui/screen.h"

#include <QQuickItem>
#include <QtTest>

ViewWindow::ViewWindow(const QByteArray &websiteBase)
    : services(nullptr, "BASEURL=" + websiteBase + "\nBASEURL_API=" + backend.baseUrl() + "/api\n")
    , mirror(&services.navigation, &engine)
{
    services.context.attachTo(&engine);
    QObject::connect(&mirror, &StackMirror::pushView, &window, [this](QQuickItem *pushed) {
        pushed->setParentItem(window.contentItem());
        pushed->setSize(window.size());
    });
    window.resize(650, 950);
    window.show();
}

bool ViewWindow::open(std::unique_ptr<Screen> screen, const QString &viewName)
{
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    services.navigation.push(std::move(screen));
    view = findItem(window.contentItem(), viewName);
    return view;
}

QQuickItem *ViewWindow::item(const char *name) const
{
    return findItem(view, QString::fromLatin1(name));
}

QString ViewWindow::text(const char *name) const
{
    return item(name)->property("text").toString();
}

void ViewWindow::click(QQuickItem *target, QPointF at)
{
    // mouseClick() takes window coordinates, while `at` is relative to the item.
    QTest::mouseClick(&window, Qt::LeftButton, {}, target->mapToScene(at).toPoint());
}
