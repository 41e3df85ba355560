#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class BackendApi;
class ClientTempFolder;
class Configuration;
class LatencyProbe;
class OpenVpnProcesses;
class MainWindow;
class MessageBar;
class NavigationHistory;
class QJSEngine;
class QQmlEngine;
class SessionStore;
class Styles;
class ThemeProvider;
class TunnelStatus;
class UrlLauncher;

// The shared services that every screen reaches: handed to each screen when it
// is created, and to the QML views through the engine. It owns nothing;
// ClientServices owns the services and wires them here.
class AppContext : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/themeprovider.h")
    Q_MOC_INCLUDE("ui/messagebar.h")
    Q_MOC_INCLUDE("ui/navigationhistory.h")
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(ThemeProvider *themeProvider READ themeProvider CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)
    Q_PROPERTY(MessageBar *messageBar READ messageBar CONSTANT)
    Q_PROPERTY(NavigationHistory *navigation READ navigation CONSTANT)

public:
    struct Services
    {
        Configuration *configuration = nullptr;
        SessionStore *session = nullptr;
        NavigationHistory *navigation = nullptr;
        MessageBar *messageBar = nullptr;
        ThemeProvider *themeProvider = nullptr;
        Styles *styles = nullptr;
        MainWindow *window = nullptr;
        UrlLauncher *urlLauncher = nullptr;
        ClientTempFolder *tempFolder = nullptr;
        BackendApi *api = nullptr;
        LatencyProbe *probe = nullptr;
        OpenVpnProcesses *openVpn = nullptr;
        TunnelStatus *tunnelStatus = nullptr;
    };

    explicit AppContext(const Services &services, QObject *parent = nullptr);

    Configuration *configuration() const { return m_services.configuration; }
    SessionStore *session() const { return m_services.session; }
    NavigationHistory *navigation() const { return m_services.navigation; }
    MessageBar *messageBar() const { return m_services.messageBar; }
    ThemeProvider *themeProvider() const { return m_services.themeProvider; }
    Styles *styles() const { return m_services.styles; }
    // nullptr where no window exists (tests of screen logic).
    MainWindow *window() const { return m_services.window; }
    UrlLauncher *urlLauncher() const { return m_services.urlLauncher; }
    // The client's private folder for its temporary files.
    ClientTempFolder *tempFolder() const { return m_services.tempFolder; }
    // The backend's requests, at BASEURL_API.
    BackendApi *api() const { return m_services.api; }
    LatencyProbe *probe() const { return m_services.probe; }
    // OpenVPN's files, launch, stop and process check, shared by every tunnel.
    OpenVpnProcesses *openVpn() const { return m_services.openVpn; }
    // Whether the user's tunnel is down, coming up or up, for the tray.
    TunnelStatus *tunnelStatus() const { return m_services.tunnelStatus; }
    // The window is made after the services that its views use.
    void setWindow(MainWindow *window) { m_services.window = window; }

    static constexpr int themeAnimationMs() { return 200; }

    // Makes this context the one that the QML singletons of `engine` serve.
    void attachTo(QQmlEngine *engine);
    static AppContext *fromEngine(QQmlEngine *engine);
    // The QML singleton App of an engine.
    static AppContext *create(QQmlEngine *engine, QJSEngine *);

private:
    Services m_services;
};
