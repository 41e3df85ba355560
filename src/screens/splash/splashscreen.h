#pragma once

#include "ui/screen.h"


#include <QTimer>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The first screen of every run: the logo and a progress indicator for three
// seconds, then the screen that the stored session calls for, in its place.
// A session store still loading then (its keyring has not answered yet, e.g.
// while the user types the keyring password) is waited for, with a line that
// says so.
class SplashScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY sessionRead)
    Q_PROPERTY(qint64 serviceId READ serviceId NOTIFY sessionRead)
    Q_PROPERTY(bool waitingForKeyring READ isWaitingForKeyring NOTIFY waitingForKeyringChanged)

public:
    static constexpr int delayMs = 3000;

    explicit SplashScreen(AppContext &context);

    QUrl viewUrl() const override;
    void start() override;

    bool isSignedIn() const { return m_signedIn; }
    qint64 serviceId() const { return m_serviceId; }
    // The three seconds are over and the session store has not loaded yet.
    bool isWaitingForKeyring() const { return m_delayOver && !m_sessionRead; }

signals:
    void sessionRead();
    void waitingForKeyringChanged();

private:
    void readSession(SessionStore &store);
    void endDelay();
    void routeWhenReady();

    bool m_signedIn = false;
    qint64 m_serviceId = 0;
    bool m_sessionRead = false;
    bool m_delayOver = false;
    QTimer m_timer{this};
};
