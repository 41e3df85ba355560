#include "tavrinvpnconnect.h"

#include "appcontext.h"
#include "connection/tunnelstatus.h"
#include "files/clienttempfolder.h"
#include "mainwindow.h"
#include "screens/screenfactory.h"
#include "session/sessionstore.h"
#include "systemtray.h"
#include "themeprovider.h"
#include "ui/navigationhistory.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QtDebug>

TavrinvpnConnect::TavrinvpnConnect(AppContext &context, StackMirror *mirror, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_mirror(mirror)
    , m_tray(new SystemTray(*context.tempFolder(), *context.tunnelStatus(), this))
{
}

// The close listener ends with the root: its connection has the root as context.
TavrinvpnConnect::~TavrinvpnConnect() = default;

MessageBar *TavrinvpnConnect::messageBar() const
{
    return m_context.messageBar();
}

void TavrinvpnConnect::setStartError(const QString &message)
{
    m_startError = message;
    emit startErrorChanged();
}

void TavrinvpnConnect::start()
{
    if (MainWindow *window = m_context.window()) {
        connect(window, &MainWindow::closeRequested, this, &TavrinvpnConnect::onCloseRequested);
        window->setPreventClose(true);
    }

    m_context.session()->obtain(this, [this](SessionStore &store) {
        applyStoredTheme(store.value(SessionKey::darkMode).value_or(false));
    });

    connect(m_tray, &SystemTray::showRequested, this, [this] {
        if (MainWindow *window = m_context.window())
            window->show();
    });
    connect(m_tray, &SystemTray::exitRequested, this, &TavrinvpnConnect::exitSequence);
    // The first frame shows the splash, not the tray: its set-up, which is
    // not waited for anyway, follows that frame.
    if (MainWindow *window = m_context.window())
        window->afterFirstFrame(m_tray, [tray = m_tray] { tray->setupSystemTray(); });
    else
        m_tray->setupSystemTray();
    m_context.tunnelStatus()->start();

    m_context.navigation()->push(createScreen(m_context, Screen::Kind::Splash));
}

// The first frames are drawn in the light theme; the stored mode follows right
// after the next frame, so that a dark mode arrives with the animated change.
void TavrinvpnConnect::applyStoredTheme(bool dark)
{
    ThemeProvider *theme = m_context.themeProvider();
    auto *quickWindow = m_context.window() ? qobject_cast<QQuickWindow *>(m_context.window()->window()) : nullptr;
    if (!quickWindow || !quickWindow->isVisible()) {
        theme->toggleTheme(dark);
        return;
    }
    connect(quickWindow, &QQuickWindow::frameSwapped, theme, [theme, dark] { theme->toggleTheme(dark); },
            Qt::SingleShotConnection);
    quickWindow->update();
}

// Without a notification area a hidden window could not be brought back, so
// the window is minimised instead.
void TavrinvpnConnect::onCloseRequested()
{
    MainWindow *window = m_context.window();
    if (m_tray->isAvailable()) {
        window->hide();
    } else {
        qInfo().noquote() << "No system tray: minimising the window instead of hiding it.";
        window->minimize();
    }
}

void TavrinvpnConnect::exitSequence()
{
    m_context.session()->flush();
    if (MainWindow *window = m_context.window())
        window->destroy();
    QCoreApplication::exit(0);
}
