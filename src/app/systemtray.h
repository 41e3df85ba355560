#pragma once

#include "connection/tunnelstatus.h"

#include <QIcon>
#include <QObject>

#include <array>
#include <memory>

class ClientTempFolder;
class QMenu;
class QSystemTrayIcon;

// The client's entry in the notification area: an icon that shows whether the
// tunnel is down, coming up or up (no tooltip), the menu "Show" and "Exit", a
// click showing the window and a right click popping up the menu. The
// application icon is written to tray_icon.ico in the client's temporary
// folder as it always was; Qt's tray takes its pictures from memory on every
// platform, so the state pictures need no files.
class SystemTray : public QObject
{
    Q_OBJECT

public:
    // The icon file is written into `tempFolder`; the icon follows `tunnel`.
    // Both must outlive the tray.
    SystemTray(const ClientTempFolder &tempFolder, const TunnelStatus &tunnel, QObject *parent = nullptr);
    ~SystemTray() override;

    // Builds the tray entry step by step; a failing step ends the set-up with
    // its error on the console and the client goes on without a tray icon.
    void setupSystemTray();

    // True once the icon is shown in a notification area that exists.
    bool isAvailable() const;

    QMenu *menu() const { return m_menu.get(); }
    QSystemTrayIcon *icon() const { return m_icon; }

signals:
    void showRequested();
    void exitRequested();

private:
    const QIcon &currentPicture() const;

    const ClientTempFolder &m_tempFolder;
    const TunnelStatus &m_tunnel;
    // The picture of each state, in the order of TunnelStatus::State.
    std::array<QIcon, 3> m_pictures;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
};
