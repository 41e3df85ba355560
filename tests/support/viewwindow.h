#pragma once

#include "scriptedhttpserver.h"
#include "testsupport.h"

#include "ui/stackmirror.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

class QQuickItem;
class Screen;

// The client's services for one test pointed at a scripted backend, and a
// window of the client's size that shows each view the navigation history
// opens, offscreen, as the client's stack and dialog layer show it. The test
// scripts the backend and seeds the session before it opens a screen.
struct ViewWindow
{
    // `websiteBase` is BASEURL; BASEURL_API is the scripted backend's. The
    // latency probe runs `pingProgram`.
    explicit ViewWindow(const QByteArray &websiteBase = "https://127.0.0.1:9",
                        const QString &pingProgram = QStringLiteral("ping"));

    // Opens `screen` once the window is shown and finds its view by its
    // object name; false when the view is not there.
    bool open(std::unique_ptr<Screen> screen, const QString &viewName);

    QQuickItem *item(const char *name) const;
    QString text(const char *name) const;
    void click(QQuickItem *target, QPointF at);

    ScriptedHttpServer backend;
    QQmlEngine engine;
    QQuickWindow window;
    TestServices services;
    StackMirror mirror;
    QQuickItem *view = nullptr;
};
