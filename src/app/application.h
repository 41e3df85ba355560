#pragma once

#include "clientsettings.h"

#include <QObject>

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

    // Window, start-at-logon registration, configuration, then the root. False
    // when the window could not be created (nothing can be shown then).
    bool start();

    // Brings the window back (a later start of the client asked for it).
    void showWindow();

    TavrinvpnConnect *root() const { return m_root.get(); }
    AppContext *context() const;

private:
    std::unique_ptr<ClientServices> m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<StackMirror> m_mirror;
    std::unique_ptr<TavrinvpnConnect> m_root;
};
