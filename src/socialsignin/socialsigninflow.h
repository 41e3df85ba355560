#pragma once

#include "loopbacklistener.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// What the Google and Apple sign-ins share: a listener for the browser's
// return, the browser they open, the failure they end with, and the way the
// sign-in screen stops one that still waits.
class SocialSignInFlow : public QObject
{
    Q_OBJECT

public:
    // Opens an address in the browser; says whether the browser could be opened.
    using OpenInBrowser = std::function<bool(const QUrl &)>;

    // Opens the listener and the sign-in page in the browser.
    virtual void start(const OpenInBrowser &openInBrowser) = 0;

    // Closes the listener at once; the flow says nothing more and is deleted
    // on the next turn of the event loop (it may be in the middle of its work).
    void abandon();

signals:
    // The error's text, never holding a secret.
    void failed(const QString &error);

protected:
    explicit SocialSignInFlow(QObject *parent);

    // A configured address followed by a path that starts with '/': the
    // address may or may not end with '/'.
    static QString below(const QString &address, const QString &path);

    LoopbackListener m_listener;
};
