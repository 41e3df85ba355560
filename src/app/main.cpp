#include "app/application.h"
#include "app/openglrendererprobe.h"
#include "app/scenegraphsetup.h"
#include "app/singleinstance.h"
#include "files/clienttempfolder.h"

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TavrinVPNPlugin)

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], OpenGlRendererProbe::argument) == 0)
        return OpenGlRendererProbe::answer(argc, argv);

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

    const ClientSettings settings = ClientSettings::fromEnvironment();
    const ClientTempFolder tempFolder(settings.runtimeFolder);
    SingleInstance instance(tempFolder);
    if (!instance.claim())
        return 0; // the running client shows its window instead

#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)
    // Qt Quick's default there is OpenGL, which may be only a software
    // rasteriser; decided before the window is made.
    SceneGraphSetup sceneGraph(SceneGraphSetup::Options::forThisRun());
    const SceneGraphSetup::Choice renderer = sceneGraph.choose();
    SceneGraphSetup::apply(renderer);
#endif

    Application client(settings);
    QObject::connect(&instance, &SingleInstance::showRequested, &client, &Application::showWindow);
    if (!client.start())
        return 1;
#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)
    client.afterFirstFrame(&sceneGraph, [&sceneGraph, renderer] { sceneGraph.recheck(renderer); });
#endif
    return app.exec();
}
