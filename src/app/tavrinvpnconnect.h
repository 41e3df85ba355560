#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class AppContext;
class MainWindow;
class MessageBar;
class StackMirror;
class SystemTray;

// The application root: applies the stored theme, turns the window's close
// button into "hide to the tray", sets up the tray and opens the first screen.
// It also carries what the window shows when the client cannot start.
class TavrinvpnConnect : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/messagebar.h")
    Q_MOC_INCLUDE("ui/stackmirror.h")
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(QString startError READ startError NOTIFY startErrorChanged)
    Q_PROPERTY(bool hasStartError READ hasStartError NOTIFY startErrorChanged)
    Q_PROPERTY(MessageBar *messageBar READ messageBar CONSTANT)
    Q_PROPERTY(StackMirror *stackMirror READ stackMirror CONSTANT)

public:
    TavrinvpnConnect(AppContext &context, StackMirror *mirror, QObject *parent = nullptr);
    ~TavrinvpnConnect() override;

    QString startError() const { return m_startError; }
    bool hasStartError() const { return !m_startError.isEmpty(); }
    void setStartError(const QString &message);
    MessageBar *messageBar() const;
    StackMirror *stackMirror() const { return m_mirror; }
    SystemTray *tray() const { return m_tray; }

    // Starts the root: close handling, stored theme, tray, the tunnel
    // status's first look, first screen.
    void start();

    // Closes the window for good and ends the process with exit code 0. A
    // running tunnel is left running.
    void exitSequence();

signals:
    void startErrorChanged();

private:
    void applyStoredTheme(bool dark);
    void onCloseRequested();

    AppContext &m_context;
    StackMirror *m_mirror;
    SystemTray *m_tray;
    QString m_startError;
};
