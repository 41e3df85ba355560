#include "app/application.h"
#include "app/extraauthority.h"
#include "app/singleinstance.h"
#include "files/clienttempfolder.h"

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TavrinVPNPlugin)

int main(int argc, char *argv[])
{
    // The tray icon and its menu need the widgets application object.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrinvpn"));
    // The name the desktop shows for the client (the tray entry's title); the
    // window title is the same text, so nothing is appended to it.
    QApplication::setApplicationDisplayName(QStringLiteral("TavrinVPN"));
    QApplication::setApplicationVersion(QStringLiteral(TAVRINVPN_VERSION));
    // The installed desktop entry's name: Wayland's application id, by which
    // the desktop finds the client's name and icon for its window.
    QApplication::setDesktopFileName(QStringLiteral(TAVRINVPN_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    trustExtraCertificateAuthority(qEnvironmentVariable("TAVRINVPN_EXTRA_CA"));

    const ClientSettings settings = ClientSettings::fromEnvironment();
    const ClientTempFolder tempFolder(settings.runtimeFolder);
    SingleInstance instance(tempFolder);
    if (!instance.claim())
        return 0; // the running client shows its window instead

    Application client(settings);
    QObject::connect(&instance, &SingleInstance::showRequested, &client, &Application::showWindow);
    if (!client.start())
        return 1;
    return app.exec();
}
