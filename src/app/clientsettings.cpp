#include "clientsettings.h"

#include "configuration.h"
#include "session/sessionstore.h"
#include "startupregistration.h"
#include "tunnel/helperprotocol.h"
#include "tunnel/openvpnprocesses.h"

#include <QtGlobal>

ClientSettings ClientSettings::fromEnvironment()
{
    ClientSettings settings;
    settings.configurationPath = Configuration::defaultPath();
    settings.sessionFilePath = SessionStore::defaultFilePath();
    settings.autostartEntryPath = StartupRegistration::defaultEntryPath();
    settings.runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString installFolder = qEnvironmentVariable("TAVRINVPN_INSTALL_DIR");
    settings.openVpnInstallFolder = installFolder.isEmpty() ? OpenVpnProcesses::defaultInstallFolder() : installFolder;
#ifndef Q_OS_WIN
    settings.helperSocketPath = HelperProtocol::socketPath();
#endif
    settings.browserProgram = qEnvironmentVariable("TAVRINVPN_BROWSER");
    settings.extraCertificateAuthorities = qEnvironmentVariable("TAVRINVPN_EXTRA_CA");
    settings.useCredentialStore = qEnvironmentVariable("TAVRINVPN_KEYCHAIN") != QLatin1String("off");
    return settings;
}
