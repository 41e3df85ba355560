#pragma once

#include "api/backendapi.h"
#include "appcontext.h"
#include "clientsettings.h"
#include "files/clienttempfolder.h"
#include "configuration.h"
#include "connection/tunnelstatus.h"
#include "probe/latencyprobe.h"
#include "session/sessionstore.h"
#include "styling.h"
#include "themeprovider.h"
#include "tunnel/openvpnprocesses.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <memory>

class SecretVault;
class UrlLauncher;

// The client's shared services, made and wired in this one place for the
// application, the tests and the benchmarks: every screen reaches them through
// `context()`. Tests hand in their own settings (temporary folders, a
// stand-in OpenVPN or ping program) and replace the parts that would reach
// outside the machine (the credential store, the browser).
class ClientServices
{
public:
    // Parts that tests put in place of those that would reach outside the machine.
    struct Replacements
    {
        // The credential store for the access token; when none is given the
        // desktop's is used if the settings allow it.
        SecretVault *vault;
        // Opens addresses instead of the desktop's browser; none: the desktop's.
        UrlLauncher *urlLauncher;
    };

    explicit ClientServices(const ClientSettings &settings, Replacements replacements = {nullptr, nullptr});
    ~ClientServices();

    ClientServices(const ClientServices &) = delete;
    ClientServices &operator=(const ClientServices &) = delete;

    // Reads the configuration file of the settings and points the request
    // layer at its BASEURL_API.
    Configuration::LoadResult loadConfiguration();

    // Closes every screen and dialog and deletes them with their views; the
    // application does this before it takes the window and its QML engine
    // down, and no screen outlives the services.
    void closeAllScreens();

    AppContext &context() { return m_context; }
    Configuration &configuration() { return m_configuration; }
    SessionStore &session() { return m_session; }
    NavigationHistory &navigation() { return m_navigation; }
    MessageBar &messageBar() { return m_messageBar; }
    ThemeProvider &themeProvider() { return m_themeProvider; }
    ClientTempFolder &tempFolder() { return m_tempFolder; }
    BackendApi &api() { return m_api; }
    LatencyProbe &probe() { return m_probe; }
    OpenVpnProcesses &openVpn() { return m_openVpn; }
    TunnelStatus &tunnelStatus() { return m_tunnelStatus; }
    const ClientSettings &settings() const { return m_settings; }

private:
    const ClientSettings m_settings;
    Configuration m_configuration;
    std::unique_ptr<SecretVault> m_ownVault;
    SessionStore m_session;
    NavigationHistory m_navigation;
    MessageBar m_messageBar;
    ThemeProvider m_themeProvider;
    Styles m_styles;
    std::unique_ptr<UrlLauncher> m_ownUrlLauncher;
    ClientTempFolder m_tempFolder;
    BackendApi m_api;
    LatencyProbe m_probe;
    OpenVpnProcesses m_openVpn;
    TunnelStatus m_tunnelStatus;
    AppContext m_context;
};
