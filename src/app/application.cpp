#include "application.h"

#include "clientservices.h"
#include "extraauthority.h"
#include "mainwindow.h"
#include "startupregistration.h"
#include "tavrinvpnconnect.h"
#include "ui/assetimages.h"
#include "ui/picturenetworkaccess.h"
#include "ui/stackmirror.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtDebug>

Application::Application(const ClientSettings &settings)
    : m_services(std::make_unique<ClientServices>(settings))
    , m_engine(std::make_unique<QQmlApplicationEngine>())
    , m_mirror(std::make_unique<StackMirror>(&m_services->navigation(), m_engine.get()))
{
    PictureNetworkAccess::installOn(*m_engine);
    AssetImages::installOn(*m_engine);
    m_services->context().attachTo(m_engine.get());
    m_root = std::make_unique<TavrinvpnConnect>(m_services->context(), m_mirror.get());
}

Application::~Application()
{
    // Screens and their views go first, then the window and its engine, then
    // the services that they used.
    m_services->closeAllScreens();
    m_mirror.reset();
    // The context holds a plain pointer, which would dangle once the window is deleted.
    m_services->context().setWindow(nullptr);
    m_window.reset();
    m_engine.reset();
}

AppContext *Application::context() const
{
    return &m_services->context();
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
    m_services->context().setWindow(m_window.get());
    m_window->showAtStart();

    // Nothing the first frame shows needs these: they follow it, so that the
    // window is drawn as soon as it can be.
    const ClientSettings &settings = m_services->settings();
    m_window->afterFirstFrame(this, [path = settings.autostartEntryPath] { StartupRegistration::addToStartup(path); });
    // No request is made before the splash has ended; reading the system's
    // authorities takes longer than the whole first frame.
    m_window->afterFirstFrame(this, [path = settings.extraCertificateAuthorities] {
        trustExtraCertificateAuthority(path);
    });

    const Configuration::LoadResult loaded = m_services->loadConfiguration();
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

void Application::afterFirstFrame(QObject *context, std::function<void()> work)
{
    if (m_window)
        m_window->afterFirstFrame(context, std::move(work));
}

void Application::showWindow()
{
    // There is no window until start() has made one; a request before that does nothing.
    if (m_window)
        m_window->show();
}
