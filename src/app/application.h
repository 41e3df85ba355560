#pragma once

#include "clientsettings.h"

#include <QObject>

#include <functional>
#include <memory>

class AppContext;
class ClientServices;
class MainWindow;
class QQmlApplicationEngine;
class StackMirror;
class TavrinvpnConnect;

// The entry point's start sequence and the owner of the client's services and
// window for the whole run.
class Application : public QObject
{
    Q_OBJECT

public:
    explicit Application(const ClientSettings &settings = ClientSettings::fromEnvironment());
    ~Application() override;

    // Window, configuration, then the root; after the window's first frame the
    // start-at-logon registration and the extra certificate authorities. False
    // when the window could not be created (nothing can be shown then).
    bool start();

    // Brings the window back (a later start of the client asked for it).
    void showWindow();

    // Runs `work` after the window's first frame (MainWindow::afterFirstFrame);
    // never when the window could not be created.
    void afterFirstFrame(QObject *context, std::function<void()> work);

    TavrinvpnConnect *root() const { return m_root.get(); }
    AppContext *context() const;

private:
    std::unique_ptr<ClientServices> m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<StackMirror> m_mirror;
    std::unique_ptr<TavrinvpnConnect> m_root;
};
