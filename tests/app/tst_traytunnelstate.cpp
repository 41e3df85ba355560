// The tray's icon follows the tunnel of the connection screen: the
// application root with its real tray on the test display, the provider
// simulation's backend and OpenVPN servers, the real openvpn program, in
// namespaces of the test's own. The icon is checked as the tray holds it and,
// where a tray host shows it, as the display shows it.
#include "app/systemtray.h"
#include "app/tavrinvpnconnect.h"
#include "loopbackprovider.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "testsupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

struct Picture
{
    QString name;
    QIcon icon;
};

// The rendered pictures the tray is to show, by the state's name.
const QList<Picture> &pictures()
{
    static const QList<Picture> all{
        {QStringLiteral("disconnected"), QIcon(QStringLiteral(":/assets/tray_disconnected.ico"))},
        {QStringLiteral("connecting"), QIcon(QStringLiteral(":/assets/tray_connecting.ico"))},
        {QStringLiteral("connected"), QIcon(QStringLiteral(":/assets/tray_connected.ico"))},
    };
    return all;
}

QImage pixelsOf(const QIcon &icon)
{
    return icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Which of the pictures `icon` is, pixel for pixel; "other" for none of them.
QString pictureIn(const QIcon &icon)
{
    const QImage pixels = pixelsOf(icon);
    for (const Picture &picture : pictures()) {
        if (pixelsOf(picture.icon) == pixels)
            return picture.name;
    }
    return QStringLiteral("other");
}

// The mean colour of what stands out from the background (the pixel in the
// corner), weighted by how much it does; invalid when nothing does.
QColor markColour(const QImage &image)
{
    const QColor background = image.pixelColor(0, 0);
    double red = 0, green = 0, blue = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double a = pixel.alphaF();
            const double distance = std::abs(pixel.redF() * a + background.redF() * (1 - a) - background.redF())
                + std::abs(pixel.greenF() * a + background.greenF() * (1 - a) - background.greenF())
                + std::abs(pixel.blueF() * a + background.blueF() * (1 - a) - background.blueF());
            if (distance < 0.15)
                continue;
            red += pixel.redF() * a;
            green += pixel.greenF() * a;
            blue += pixel.blueF() * a;
            weight += a;
        }
    }
    if (weight < 10)
        return {};
    return QColor::fromRgbF(float(red / weight), float(green / weight), float(blue / weight));
}

double colourDistance(const QColor &a, const QColor &b)
{
    return std::hypot(a.redF() - b.redF(), a.greenF() - b.greenF(), a.blueF() - b.blueF());
}

// Which picture the display shows in `area`: the one whose colours are
// nearest to what stands out there ("nothing" when nothing does). The tray
// host scales the icon and paints its own background, so the colours decide,
// not the pixels.
QString pictureShownIn(const QImage &area)
{
    const QColor shown = markColour(area);
    if (!shown.isValid())
        return QStringLiteral("nothing");
    QString nearest;
    double nearestDistance = 1e9;
    for (const Picture &picture : pictures()) {
        const QImage reference = picture.icon.pixmap(area.size()).toImage();
        const double distance = colourDistance(shown, markColour(reference));
        if (distance < nearestDistance) {
            nearest = picture.name;
            nearestDistance = distance;
        }
    }
    return nearest;
}

} // namespace

class TrayTunnelStateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void trayIconFollowsTheTunnel();

private:
    // What the tray holds, and where a tray host shows it, what the display shows.
    void expectTrayShows(const QString &picture);
    // The picture the display shows where the tray host put the icon.
    QString pictureOnDisplay() const;

    LoopbackProvider m_provider;
    LoopbackProvider::SignedIn m_account;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<TavrinvpnConnect> m_root;
};

void TrayTunnelStateTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the README's test command provides Xvfb and a tray host)");
    QString error;
    const std::optional<LoopbackProvider::SignedIn> signedIn =
        m_provider.startSignedIn(QStringLiteral("one@demo.test"), QStringLiteral("demo-one"), &error);
    QVERIFY2(signedIn, qPrintable(error));
    m_account = *signedIn;

    // The pictures can be told apart, by their pixels and by their colours.
    for (const Picture &picture : pictures()) {
        QVERIFY2(!picture.icon.availableSizes().isEmpty(), qPrintable(picture.name));
        QCOMPARE(pictureIn(picture.icon), picture.name);
        QCOMPARE(pictureShownIn(picture.icon.pixmap(QSize(24, 24)).toImage()), picture.name);
    }
}

void TrayTunnelStateTest::cleanup()
{
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
    QTRY_VERIFY(!anyOpenVpnRuns());
    m_root.reset();
    m_services.reset();
}

void TrayTunnelStateTest::expectTrayShows(const QString &picture)
{
    SystemTray *tray = m_root->tray();
    // The state is taken once the connection's handler is done.
    QTRY_COMPARE(pictureIn(tray->icon()->icon()), picture);
    QVERIFY(tray->icon()->toolTip().isEmpty());
    // The tray host places the icon and paints it at its own pace.
    if (tray->isAvailable())
        QTRY_COMPARE(pictureOnDisplay(), picture);
}

QString TrayTunnelStateTest::pictureOnDisplay() const
{
    const QRect area = m_root->tray()->icon()->geometry();
    return pictureShownIn(
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage());
}

void TrayTunnelStateTest::trayIconFollowsTheTunnel()
{
    m_services = m_provider.signedInServices(m_account, QStringLiteral("57"));
    m_root = std::make_unique<TavrinvpnConnect>(m_services->context, nullptr);
    m_root->start();
    SystemTray *tray = m_root->tray();
    QVERIFY(tray->icon());
    if (qEnvironmentVariableIntValue("TAVRINVPN_EXPECT_TRAY") == 1)
        QTRY_VERIFY(tray->isAvailable());

    // The picture the tray holds at every change of the tunnel's state (the
    // tray hears of it first).
    QStringList shown;
    QObject recorder;
    connect(&m_services->client.tunnelStatus(), &TunnelStatus::stateChanged, &recorder,
            [&] { shown.append(pictureIn(tray->icon()->icon())); });
    expectTrayShows(QStringLiteral("disconnected"));

    // The splash screen hands over to the stored service's connection screen.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ServiceDetailScreen *>(m_services->navigation.top()), 10000);
    auto *screen = qobject_cast<ServiceDetailScreen *>(m_services->navigation.top());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading() && !screen->connection().servers().isEmpty(), 15000);
    expectTrayShows(QStringLiteral("disconnected"));

    screen->tapConnectButton();
    QTRY_VERIFY_WITH_TIMEOUT(screen->isConnected(), 15000);
    expectTrayShows(QStringLiteral("connected"));

    // A switch to the smart location: the tunnel goes down and comes up again
    // five seconds later; the tray shows it connecting all the while.
    QTRY_VERIFY(!screen->connection().smartLocations().isEmpty());
    QTRY_VERIFY(screen->connection().smartLocations().first().value("time").toInt() < 9999);
    screen->tapSmartLocation();
    QVERIFY(!screen->isConnected());
    expectTrayShows(QStringLiteral("connecting"));
    QTRY_VERIFY_WITH_TIMEOUT(screen->isConnected() && !screen->isSwitching(), ServiceConnection::switchDelayMs + 15000);
    expectTrayShows(QStringLiteral("connected"));

    screen->tapConnectButton();
    QVERIFY(!screen->isConnected());
    expectTrayShows(QStringLiteral("disconnected"));

    QCOMPARE(shown, QStringList({"connecting", "connected", "connecting", "connected", "disconnected"}));
}

QTEST_MAIN(TrayTunnelStateTest)
#include "tst_traytunnelstate.moc"
