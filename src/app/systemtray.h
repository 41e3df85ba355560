#pragma once

#include <QObject>

#include <memory>

class ClientTempFolder;
class QMenu;
class QSystemTrayIcon;

// The client's entry in the notification area: the icon (written to
// tray_icon.ico in the client's temporary folder), the menu "Show" and "Exit",
// a click showing the window and a right click popping up the menu.
class SystemTray : public QObject
{
    Q_OBJECT

public:
    // The icon file is written into `tempFolder`, which must outlive the tray.
    explicit SystemTray(const ClientTempFolder &tempFolder, QObject *parent = nullptr);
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
    const ClientTempFolder &m_tempFolder;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
};
