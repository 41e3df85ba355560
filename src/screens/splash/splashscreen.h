#pragma once

#include "ui/screen.h"


#include <QTimer>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The first screen of every run: the logo and a progress indicator for three
// seconds, then the screen that the stored session calls for, in its place.
class SplashScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY sessionRead)
    Q_PROPERTY(qint64 serviceId READ serviceId NOTIFY sessionRead)

public:
    static constexpr int delayMs = 3000;

    explicit SplashScreen(AppContext &context);

    QUrl viewUrl() const override;
    void start() override;

    bool isSignedIn() const { return m_signedIn; }
    qint64 serviceId() const { return m_serviceId; }

signals:
    void sessionRead();

private:
    void readSession(SessionStore &store);
    void route();

    bool m_signedIn = false;
    qint64 m_serviceId = 0;
    QTimer m_timer{this};
};
