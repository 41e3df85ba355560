#pragma once

#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class NavigationHistory;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class Screen;

// Keeps the QML navigation stack in step with the C++ navigation history: it
// creates each entry's view (handing it its screen) and tells the view layer
// what to show. Screens go on the StackView; dialogs go on a layer above it.
class StackMirror : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE(<QQuickItem>)
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")

public:
    StackMirror(NavigationHistory *history, QQmlEngine *engine, QObject *parent = nullptr);

signals:
    // Instructions to the view layer (Main.qml).
    void pushView(QQuickItem *view);
    void popView(QQuickItem *view);
    void openDialog(QQuickItem *view);
    void closeDialog(QQuickItem *view);

private:
    void show(Screen *entry);
    QQuickItem *createView(Screen *entry);

    QQmlEngine *m_engine;
    QHash<QString, QQmlComponent *> m_components;
};
