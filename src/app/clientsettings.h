#pragma once

#include <QString>

// What one run of the client is set up with: where its files live and which
// outside programs it runs. The application reads them from the environment
// once at start; tests and benchmarks fill in their own.
struct ClientSettings
{
    // The key=value configuration file (see Configuration::defaultPath).
    QString configurationPath;
    // The persisted session store.
    QString sessionFilePath;
    // The start-at-logon entry (Linux; Windows registers a value of the
    // current user's Run key instead).
    QString autostartEntryPath;
    // The user's runtime folder ($XDG_RUNTIME_DIR), under which the client's
    // private temporary folder is made; empty when there is none.
    QString runtimeFolder;
    // The folder whose openvpn program is run first.
    QString openVpnInstallFolder;
    // Where the privileged helper that runs OpenVPN for this user listens;
    // empty: the client always runs OpenVPN itself.
    QString helperSocketPath;
    // The ping program of the latency probe.
    QString pingProgram = QStringLiteral("ping");
    // Whether the access token goes to the desktop's credential store.
    bool useCredentialStore = true;
    // The program that opens web addresses (run with the address as its only
    // argument); empty: the desktop's default browser.
    QString browserProgram;
    // A PEM file of certificate authorities trusted beside the system's for
    // HTTPS; empty: only the system's.
    QString extraCertificateAuthorities;

    // The settings of an ordinary start. A user may override some through the
    // environment: TAVRINVPN_ENV_FILE names the configuration file,
    // TAVRINVPN_INSTALL_DIR the OpenVPN install folder,
    // TAVRINVPN_HELPER_SOCKET the helper's socket (Linux), TAVRINVPN_BROWSER
    // the program that opens web addresses, TAVRINVPN_KEYCHAIN=off keeps the
    // access token out of the credential store (in the owner-only session
    // file), and TAVRINVPN_EXTRA_CA names extra certificate authorities.
    // XDG_CONFIG_HOME and XDG_RUNTIME_DIR place the session store, the
    // start-at-logon entry and the temporary folder as usual.
    static ClientSettings fromEnvironment();
};
