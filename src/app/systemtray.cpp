#include "systemtray.h"

#include "files/clienttempfolder.h"
#include "trayiconpictures.h"

#include <QFile>
#include <QMenu>
#include <QSaveFile>
#include <QSystemTrayIcon>
#include <QtDebug>

namespace {

// The pictures of the tunnel's states (assets/icons/tray_<state>.svg), in the
// order of TunnelStatus::State.
constexpr std::array<const char *, 3> statePictures{
    ":/assets/tray_disconnected.ico",
    ":/assets/tray_connecting.ico",
    ":/assets/tray_connected.ico",
};
static_assert(int(TunnelStatus::State::Disconnected) == 0 && int(TunnelStatus::State::Connecting) == 1
              && int(TunnelStatus::State::Connected) == 2);

} // namespace

SystemTray::SystemTray(const ClientTempFolder &tempFolder, const TunnelStatus &tunnel, QObject *parent)
    : QObject(parent)
    , m_tempFolder(tempFolder)
    , m_tunnel(tunnel)
{
}

SystemTray::~SystemTray() = default;

void SystemTray::setupSystemTray()
{
    // 1. The tray object; its events are handled once it is fully built (6).
    auto *icon = new QSystemTrayIcon(this);

    // 2. The icon asset, copied byte for byte to tray_icon.ico, and the
    // pictures of the tunnel's states.
    QFile asset(QStringLiteral(":/assets/icon.ico"));
    if (!asset.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Tray set-up failed: cannot load the icon asset:" << asset.errorString();
        delete icon;
        return;
    }
    const QString iconPath = m_tempFolder.filePath(QStringLiteral("tray_icon.ico"));
    QSaveFile iconFile(iconPath);
    if (iconPath.isEmpty() || !iconFile.open(QIODevice::WriteOnly) || iconFile.write(asset.readAll()) < 0
        || !iconFile.commit()) {
        qWarning().noquote() << "Tray set-up failed: cannot write the tray icon file:"
                             << (iconPath.isEmpty() ? QStringLiteral("no temporary folder") : iconFile.errorString());
        delete icon;
        return;
    }
    for (size_t state = 0; state < statePictures.size(); ++state) {
        m_pictures[state] = TrayIconPictures::fromIcoFile(QString::fromLatin1(statePictures[state]));
        if (m_pictures[state].availableSizes().isEmpty()) {
            qWarning().noquote() << "Tray set-up failed: cannot load the tray picture" << statePictures[state];
            delete icon;
            return;
        }
    }

    // 3. The menu: "Show", then "Exit".
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(QStringLiteral("TavrinVPN"));
    QAction *show = m_menu->addAction(QStringLiteral("Show"));
    show->setObjectName(QStringLiteral("trayShow"));
    connect(show, &QAction::triggered, this, &SystemTray::showRequested);
    QAction *exit = m_menu->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("trayExit"));
    connect(exit, &QAction::triggered, this, &SystemTray::exitRequested);

    // 4. The entry: the picture of the tunnel's state, no tooltip. Its title
    // is the application's display name, "TavrinVPN".
    icon->setIcon(currentPicture());
    connect(&m_tunnel, &TunnelStatus::stateChanged, icon, [this, icon] { icon->setIcon(currentPicture()); });
    icon->show();

    // 5. The menu is attached.
    icon->setContextMenu(m_menu.get());

    // 6. A click shows the window. The attached menu pops up on a right click.
    connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
    m_icon = icon;
}

const QIcon &SystemTray::currentPicture() const
{
    return m_pictures[size_t(m_tunnel.state())];
}

bool SystemTray::isAvailable() const
{
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}
