/*
 * Shows the client's views in a window as its navigation history changes: a pushed screen reaches
 * the stack mirror, whose signals put the view into the window. open() then finds that view by
 * name, and item() and text() search below it, so open() must succeed first.
 */
#include "viewwindow.h"

#include "ui/assetimages.h"
#include "ui/picturenetworkaccess.h"
#include "ui/screen.h"

#include <QQuickItem>
#include <QtTest>

// The backend is declared before the services because its address goes into their configuration.
ViewWindow::ViewWindow(const QByteArray &websiteBase, const QString &pingProgram)
    : services(nullptr, "BASEURL=" + websiteBase + "\nBASEURL_API=" + backend.baseUrl() + "/api\n", {}, pingProgram)
    , mirror(&services.navigation, &engine)
{
    PictureNetworkAccess::installOn(engine);
    AssetImages::installOn(engine);
    services.context.attachTo(&engine);
    const auto show = [this](QQuickItem *view) {
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
    };
    QObject::connect(&mirror, &StackMirror::pushView, &window, show);
    QObject::connect(&mirror, &StackMirror::openDialog, &window, show);
    QObject::connect(&mirror, &StackMirror::closeDialog, &window, [](QQuickItem *view) {
        view->setVisible(false);
        view->setParentItem(nullptr);
    });
    window.resize(650, 950);
    window.show();
}

bool ViewWindow::open(std::unique_ptr<Screen> screen, const QString &viewName)
{
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // The search follows directly, with no event processing between, so the view must be in the
    // window when push() returns.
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
    QTest::mouseClick(&window, Qt::LeftButton, {}, target->mapToScene(at).toPoint());
}
