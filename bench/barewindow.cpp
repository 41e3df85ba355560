// A bare Qt Quick Controls window in the client's style (Basic): what any
// Qt Quick program of this size costs, beside which the client's figures are
// read. With --ripple it plays the connection screen's three-ring ripple
// instead of showing a button.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const bool ripple = app.arguments().contains(QStringLiteral("--ripple"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(ripple ? QStringLiteral("qrc:/BenchBareWindow/BareRippleWindow.qml")
                            : QStringLiteral("qrc:/BenchBareWindow/BareWindow.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
