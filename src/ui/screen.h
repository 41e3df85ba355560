#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QUrl>
#include <QVariant>

class AppContext;

// A screen or dialog of the navigation history: its state and operations in
// C++, its looks in a QML view that binds to it. The screen owns its view;
// deleting the screen (when its entry leaves the history) deletes the view
// first and then ends the screen's timers and listeners with it.
class Screen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString kindName READ kindName CONSTANT)
    Q_PROPERTY(QVariant argument READ argument CONSTANT)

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

    QObject *view() const { return m_view; }
    void setView(QObject *view);

protected:
    AppContext &context() const { return m_context; }

private:
    const Kind m_kind;
    AppContext &m_context;
    const QVariant m_argument;
    QPointer<QObject> m_view;
};
