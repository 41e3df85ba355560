#include "systemtray.h"

#include "files/clienttempfolder.h"
#include "trayiconpictures.h"

#include <QFile>
#include <QMenu>
#include <QSaveFile>
#include <QSystemTrayIcon>
#include <QtDebug>

SystemTray::SystemTray(const ClientTempFolder &tempFolder, QObject *parent)
    : QObject(parent)
    , m_tempFolder(tempFolder)
{
}

SystemTray::~SystemTray() = default;

void SystemTray::setupSystemTray()
{
    // 1. The tray object; its events are handled once it is fully built (6).
    auto *icon = new QSystemTrayIcon(this);

    // 2. The icon asset, copied byte for byte to tray_icon.ico.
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

    // 3. The menu: "Show", then "Exit".
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(QStringLiteral("TavrinVPN"));
    QAction *show = m_menu->addAction(QStringLiteral("Show"));
    show->setObjectName(QStringLiteral("trayShow"));
    connect(show, &QAction::triggered, this, &SystemTray::showRequested);
    QAction *exit = m_menu->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("trayExit"));
    connect(exit, &QAction::triggered, this, &SystemTray::exitRequested);

    // 4. The entry: the icon from the written file, no tooltip. Its title is
    // the application's display name, "TavrinVPN".
    icon->setIcon(TrayIconPictures::fromIcoFile(iconPath));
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

bool SystemTray::isAvailable() const
{
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}
