#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>

class AppContext;
class SessionStore;

// A screen or dialog of the navigation history: its state and operations in
// C++, its looks in a QML view that binds to it. The screen owns its view.
//
// When its entry leaves the history the screen ends at once: its timers stop
// and session store answers no longer reach it. The objects themselves go at
// the next turn of the event loop, the view before the screen, because the
// removal may come from a handler of the view itself (a button press).
class Screen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString kindName READ kindName CONSTANT)
    Q_PROPERTY(QVariant argument READ argument CONSTANT)
    // The overflow menu of the screen's title bar; null for a screen without one.
    Q_PROPERTY(QObject *menu READ menu CONSTANT)

public:
    enum class Kind { Splash, Login, Vpn, ServiceDetail, Servers, ServerList, Setting, Dialog };
    Q_ENUM(Kind)

    Screen(Kind kind, AppContext &context, QVariant argument = {}, QObject *parent = nullptr);
    ~Screen() override;

    Kind kind() const { return m_kind; }
    // The screen's name as the product calls it ("SplashScreen", ...).
    QString kindName() const;
    // What the screen was opened with (for example a service id); invalid when nothing.
    QVariant argument() const { return m_argument; }
    bool isDialog() const { return m_kind == Kind::Dialog; }

    // The QML file that draws this screen.
    virtual QUrl viewUrl() const = 0;

    // Called once when the screen enters the navigation history.
    virtual void start() {}

    QObject *menu() const { return m_menu; }

    QObject *view() const { return m_view; }
    void setView(QObject *view);

    // False once the entry has left the navigation history.
    bool isActive() const { return m_active; }
    // Ends the screen (see above) and schedules its deletion. Used by the history.
    void discard();

protected:
    AppContext &context() const { return m_context; }
    // Gives the screen its overflow menu; called once, before the view is made.
    void setMenu(QObject *menu) { m_menu = menu; }

    // Called once when the entry leaves the history, after isActive() turned
    // false: a screen ends here what would go on without it.
    virtual void end() {}

    // Runs `then` with the session store once it is loaded, after the current
    // handler, unless the screen has ended by then.
    void withSession(std::function<void(SessionStore &)> then);

private:
    const Kind m_kind;
    AppContext &m_context;
    const QVariant m_argument;
    QPointer<QObject> m_view;
    QObject *m_menu = nullptr;
    bool m_active = true;
};
