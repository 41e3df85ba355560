/*
 * Turns the history's entryAdded and entryRemoved signals into signals for the view layer. An
 * added entry gets a view, which is stored on its screen and looked up there again on removal, so
 * an entry whose view could not be made causes no signal either way. Components are kept per URL
 * and reused.
 */
#include "stackmirror.h"

#include "navigationhistory.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtDebug>

StackMirror::StackMirror(NavigationHistory *history, QQmlEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    connect(history, &NavigationHistory::entryAdded, this, &StackMirror::show);
    connect(history, &NavigationHistory::entryRemoved, this, [this](Screen *entry) {
        auto *view = qobject_cast<QQuickItem *>(entry->view());
        if (!view)
            return;
        if (entry->isDialog())
            emit closeDialog(view);
        else
            emit popView(view);
    });
}

void StackMirror::show(Screen *entry)
{
    QQuickItem *view = createView(entry);
    if (!view)
        return;
    entry->setView(view);
    if (entry->isDialog())
        emit openDialog(view);
    else
        emit pushView(view);
}

QQuickItem *StackMirror::createView(Screen *entry)
{
    const QString url = entry->viewUrl().toString();
    // A new URL inserts a null pointer, and the reference lets the next lines fill that slot.
    QQmlComponent *&component = m_components[url];
    if (!component)
        component = new QQmlComponent(m_engine, entry->viewUrl(), QQmlComponent::PreferSynchronous, this);
    if (!component->isReady()) {
        qWarning().noquote() << "Cannot show" << entry->kindName() << ":" << component->errorString().trimmed();
        return nullptr;
    }
    QObject *object = component->createWithInitialProperties({{QStringLiteral("screen"), QVariant::fromValue(entry)}});
    auto *view = qobject_cast<QQuickItem *>(object);
    if (!view) {
        qWarning().noquote() << "Cannot show" << entry->kindName() << ":" << component->errorString();
        delete object;
        return nullptr;
    }
    // The screen deletes its view, so the garbage collector of the QML engine must leave it alone.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    return view;
}
