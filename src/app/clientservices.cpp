#include "clientservices.h"

#include "session/keychainvault.h"
#include "urllauncher.h"

namespace {

// A sentence about the keyring stays up longer than the usual message.
constexpr int keyringMessageMs = 8000;

// Null when the caller supplies a vault, which stays the caller's, or when the settings turn the
// credential store off; in the second case the session gets no vault at all.
std::unique_ptr<SecretVault> ownVault(const ClientSettings &settings, const ClientServices::Replacements &replacements)
{
    if (replacements.vault || !settings.useCredentialStore)
        return nullptr;
    return std::make_unique<KeychainVault>();
}

std::unique_ptr<UrlLauncher> ownUrlLauncher(const ClientSettings &settings,
                                            const ClientServices::Replacements &replacements)
{
    return replacements.urlLauncher ? nullptr : std::make_unique<DesktopUrlLauncher>(settings.browserProgram);
}

} // namespace

ClientServices::ClientServices(const ClientSettings &settings, Replacements replacements)
    : m_settings(settings)
    , m_ownVault(ownVault(settings, replacements))
    , m_session(settings.sessionFilePath, replacements.vault ? replacements.vault : m_ownVault.get())
    , m_styles(&m_themeProvider)
    , m_ownUrlLauncher(ownUrlLauncher(settings, replacements))
    , m_tempFolder(settings.runtimeFolder)
    , m_probe(settings.pingProgram)
    , m_openVpn(settings.openVpnInstallFolder, m_tempFolder, settings.helperSocketPath)
    , m_tunnelStatus(m_openVpn)
    , m_context(AppContext::Services{
          .configuration = &m_configuration,
          .session = &m_session,
          .navigation = &m_navigation,
          .messageBar = &m_messageBar,
          .themeProvider = &m_themeProvider,
          .styles = &m_styles,
          .urlLauncher = replacements.urlLauncher ? replacements.urlLauncher : m_ownUrlLauncher.get(),
          .tempFolder = &m_tempFolder,
          .api = &m_api,
          .probe = &m_probe,
          .openVpn = &m_openVpn,
          .tunnelStatus = &m_tunnelStatus,
      })
{
    QObject::connect(&m_session, &SessionStore::message, &m_messageBar,
                     [this](const QString &text) { m_messageBar.show(text, keyringMessageMs); });
}

// Left to member destruction, m_navigation would go only after services declared below it, such as
// m_api and m_probe.
ClientServices::~ClientServices()
{
    // Screens go before the services they use.
    closeAllScreens();
}

Configuration::LoadResult ClientServices::loadConfiguration()
{
    const Configuration::LoadResult loaded = m_configuration.load(m_settings.configurationPath);
    // Runs even when loading failed; a missing value gives an empty base address.
    m_api.setBaseUrl(m_configuration.value(QString::fromLatin1(ConfigKey::baseUrlApi)).value_or(QString()));
    return loaded;
}

void ClientServices::closeAllScreens()
{
    m_navigation.clear();
}
