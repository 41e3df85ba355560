#pragma once

#include <QObject>

#include <memory>

class AppContext;
class Configuration;
class KeychainVault;
class MainWindow;
class MessageBar;
class NavigationHistory;
class QQmlApplicationEngine;
class SessionStore;
class StackMirror;
class Styles;
class TavrinvpnConnect;
class UrlLauncher;
class ThemeProvider;

// The entry point's start sequence and the owner of every shared service for
// the whole run. TAVRINVPN_KEYCHAIN=off keeps the access token out of the OS
// credential store (in the owner-only session file), for tests and demos that
// must not touch the user's keyring.
class Application : public QObject
{
    Q_OBJECT

public:
    Application();
    ~Application() override;

    // Window, start-at-logon registration, configuration, then the root. False
    // when the window could not be created (nothing can be shown then).
    bool start();

    // Brings the window back (a later start of the client asked for it).
    void showWindow();

    TavrinvpnConnect *root() const { return m_root.get(); }
    AppContext *context() const { return m_context.get(); }

private:
    std::unique_ptr<Configuration> m_configuration;
    std::unique_ptr<KeychainVault> m_vault;
    std::unique_ptr<SessionStore> m_session;
    std::unique_ptr<NavigationHistory> m_navigation;
    std::unique_ptr<MessageBar> m_messageBar;
    std::unique_ptr<ThemeProvider> m_themeProvider;
    std::unique_ptr<Styles> m_styles;
    std::unique_ptr<UrlLauncher> m_urlLauncher;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<StackMirror> m_mirror;
    std::unique_ptr<TavrinvpnConnect> m_root;
};
