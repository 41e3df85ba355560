#include "application.h"

#include "appcontext.h"
#include "configuration.h"
#include "mainwindow.h"
#include "session/keychainvault.h"
#include "session/sessionstore.h"
#include "startupregistration.h"
#include "styling.h"
#include "tavrinvpnconnect.h"
#include "themeprovider.h"
#include "urllauncher.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"
#include "ui/stackmirror.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtDebug>

Application::Application()
    : m_configuration(std::make_unique<Configuration>())
    , m_vault(qEnvironmentVariable("TAVRINVPN_KEYCHAIN") == QLatin1String("off") ? nullptr
                                                                                 : std::make_unique<KeychainVault>())
    , m_session(std::make_unique<SessionStore>(SessionStore::defaultFilePath(), m_vault.get()))
    , m_navigation(std::make_unique<NavigationHistory>())
    , m_messageBar(std::make_unique<MessageBar>())
    , m_themeProvider(std::make_unique<ThemeProvider>())
    , m_styles(std::make_unique<Styles>(m_themeProvider.get()))
    , m_urlLauncher(std::make_unique<DesktopUrlLauncher>())
    , m_engine(std::make_unique<QQmlApplicationEngine>())
    , m_mirror(std::make_unique<StackMirror>(m_navigation.get(), m_engine.get()))
{
    AppContext::Services services;
    services.configuration = m_configuration.get();
    services.session = m_session.get();
    services.navigation = m_navigation.get();
    services.messageBar = m_messageBar.get();
    services.themeProvider = m_themeProvider.get();
    services.styles = m_styles.get();
    services.urlLauncher = m_urlLauncher.get();
    m_context = std::make_unique<AppContext>(services);
    m_context->attachTo(m_engine.get());
    m_root = std::make_unique<TavrinvpnConnect>(*m_context, m_mirror.get());
}

Application::~Application()
{
    // Screens and their views go first, then the window and its engine, then
    // the services that they used.
    m_navigation.reset();
    m_mirror.reset();
    m_window.reset();
    m_engine.reset();
}

bool Application::start()
{
    m_engine->setInitialProperties({{QStringLiteral("root"), QVariant::fromValue(m_root.get())}});
    m_engine->load(QUrl(QStringLiteral("qrc:/TavrinVPN/Main.qml")));
    auto *quickWindow = m_engine->rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!quickWindow) {
        qCritical() << "The main window could not be created.";
        return false;
    }
    m_window = std::make_unique<MainWindow>(quickWindow);
    m_context->setWindow(m_window.get());
    m_window->showAtStart();

    StartupRegistration::addToStartup();

    const Configuration::LoadResult loaded = m_configuration->load(Configuration::defaultPath());
    if (!loaded.ok()) {
        qCritical().noquote() << loaded.message;
        m_root->setStartError(loaded.message);
        // Nothing runs without the root, so closing the window ends the client.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        return true;
    }

    m_root->start();
    return true;
}

void Application::showWindow()
{
    if (m_window)
        m_window->show();
}
