/*
 * Puts a ServiceConnection on the screen: its signals are passed on as the screen's own, its state
 * is turned into texts and tiles whenever the view reads them, and taps go back to it as calls.
 * The constructor wires the signals and checks the configuration; start() sets the connection
 * going only if that check found nothing. A configuration problem therefore outranks the
 * connection's own in problemText() and rules out a retry. The moves to the servers, the services
 * list and the sign-in screen are made here as well.
 */
#include "servicedetailscreen.h"

#include "api/answerreading.h"
#include "app/appcontext.h"
#include "app/configuration.h"
#include "app/mainwindow.h"
#include "screens/menus/overflowmenu.h"
#include "screens/screenfactory.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <QJsonValue>
#include <QtDebug>

namespace {

const QString noLocationImage = QStringLiteral("qrc:/assets/nolocation.png");

QVariantMap tile(const QString &flag, const QString &image, const QString &title, const QString &subtitle)
{
    // What a screen reader says after the tile's name: both lines, once each.
    const QString description = title == subtitle ? title : title + QStringLiteral(", ") + subtitle;
    return {{QStringLiteral("flag"), flag},
            {QStringLiteral("image"), image},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("description"), description}};
}

QVariantMap noLocationTile()
{
    const QString text = QString::fromLatin1(ServiceDetailScreen::noLocation);
    return tile(QString(), noLocationImage, text, text);
}

// The context's pointers are dereferenced here, so all five services have to exist before the
// screen is made.
ServiceConnection::Services connectionServices(const AppContext &context)
{
    return {*context.session(), *context.api(), *context.probe(), *context.openVpn(), *context.tunnelStatus()};
}

} // namespace

ServiceDetailScreen::ServiceDetailScreen(AppContext &context, const QVariant &service)
    : Screen(Kind::ServiceDetail, context, service)
    , m_connection(new ServiceConnection(connectionServices(context), service, this))
    , m_configurationProblem(context.configuration()->checkAddresses())
{
    if (!m_configurationProblem.isEmpty())
        qWarning().noquote() << m_configurationProblem;
    setMenu(moreMenu(context, *this));

    ServiceConnection *connection = m_connection;
    // Wired before start() runs the connection, so that its first changes already reach the view.
    connect(connection, &ServiceConnection::stateChanged, this, &ServiceDetailScreen::stateChanged);
    // `switching` shares its notification with the other state properties, so both signals lead to
    // stateChanged.
    connect(connection, &ServiceConnection::switchingChanged, this, &ServiceDetailScreen::stateChanged);
    connect(connection, &ServiceConnection::loadingChanged, this, &ServiceDetailScreen::loadingChanged);
    connect(connection, &ServiceConnection::serversChanged, this, &ServiceDetailScreen::serversChanged);
    connect(connection, &ServiceConnection::smartLocationsChanged, this, &ServiceDetailScreen::smartTileChanged);
    connect(connection, &ServiceConnection::elapsedChanged, this, &ServiceDetailScreen::elapsedChanged);
    connect(connection, &ServiceConnection::problemChanged, this, &ServiceDetailScreen::problemChanged);
    // Messages reach the bar also after the screen has gone ("Unauthenticated."
    // shows over the sign-in screen).
    MessageBar *bar = context.messageBar();
    connect(connection, &ServiceConnection::message, bar, &MessageBar::show);
    connect(connection, &ServiceConnection::messageCleared, bar, &MessageBar::clear);
    connect(connection, &ServiceConnection::signedOut, this, &ServiceDetailScreen::showSignIn);
}

ServiceDetailScreen::~ServiceDetailScreen() = default;

QUrl ServiceDetailScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/ServiceDetailView.qml"));
}

void ServiceDetailScreen::start()
{
    // The window's close request stores the time; the listener ends with the screen.
    if (MainWindow *window = context().window())
        connect(window, &MainWindow::closeRequested, this, &ServiceDetailScreen::onWindowClose);
    if (m_configurationProblem.isEmpty())
        m_connection->start(); // without its configuration the screen cannot load the service
}

void ServiceDetailScreen::end()
{
    m_connection->end();
}

// The session has ended: whatever was opened on top of this screen goes with
// it, and the sign-in screen takes its place.
void ServiceDetailScreen::showSignIn()
{
    NavigationHistory &navigation = *context().navigation();
    // replace() acts on the top screen, so those above this one have to go first. The work is done
    // in the condition: the loop ends when this screen is on top or when pop() returns false.
    while (navigation.top() != this && navigation.pop()) {
    }
    navigation.replace(createScreen(context(), Kind::Login));
}

QString ServiceDetailScreen::statusText() const
{
    // Asked first, so that "Connecting..." wins whatever isConnected() says at that moment.
    if (m_connection->showsConnecting())
        return QStringLiteral("Connecting...");
    return isConnected() ? QStringLiteral("Tap to Disconnect") : QStringLiteral("Tap to Connect");
}

QString ServiceDetailScreen::problemText() const
{
    // With a configuration problem the connection was not started, so the reason shown is the
    // configuration's, not the connection's.
    return m_configurationProblem.isEmpty() ? m_connection->problemText() : m_configurationProblem;
}

bool ServiceDetailScreen::canRetry() const
{
    const ServiceConnection::Problem problem = m_connection->problem();
    // A configuration problem is found once, in the constructor, and trying again would not change
    // it. Of the connection's problems only a failed process check or load can be retried; others,
    // such as having no service to load, cannot.
    return m_configurationProblem.isEmpty()
        && (problem == ServiceConnection::Problem::ProcessCheckFailed
            || problem == ServiceConnection::Problem::LoadFailed);
}

void ServiceDetailScreen::tapConnectButton()
{
    m_connection->toggle();
}

void ServiceDetailScreen::tapCurrentServer()
{
    // Pushed, so this screen stays underneath; showSignIn() pops back down to it if the session
    // ends while the servers are open.
    context().navigation()->push(createScreen(context(), Kind::Servers));
}

void ServiceDetailScreen::tapRecentLocation()
{
    m_connection->switchToRecentLocation();
}

void ServiceDetailScreen::tapSmartLocation()
{
    m_connection->switchToSmartLocation();
}

void ServiceDetailScreen::retryLoad()
{
    m_connection->retry();
}

void ServiceDetailScreen::openServices()
{
    NavigationHistory &navigation = *context().navigation();
    // A second press finds another screen on top and does nothing, which keeps that screen from
    // being replaced.
    if (navigation.top() == this)
        navigation.replace(createScreen(context(), Kind::Vpn));
}

void ServiceDetailScreen::onWindowClose()
{
    m_connection->saveOnClose();
}

QVariantMap ServiceDetailScreen::serverTile(int index) const
{
    const QJsonArray &servers = m_connection->servers();
    // An index outside the list, a negative one included, gives the "No location" tile, so
    // currentTile() and recentTile() can pass on the connection's index unchecked.
    if (servers.isEmpty() || index < 0 || index >= servers.size())
        return noLocationTile();
    const QJsonObject server = servers.at(index).toObject();
    // The image stays empty even if flagAddress() gives nothing: a known server does not get the
    // "No location" picture.
    return tile(flagAddress(server), QString(), server.value(QLatin1String("server_name")).toString(),
                server.value(QLatin1String("server_ip")).toString());
}

QVariantMap ServiceDetailScreen::currentTile() const
{
    return serverTile(m_connection->currentServerIndex());
}

QVariantMap ServiceDetailScreen::recentTile() const
{
    return serverTile(m_connection->recentServerIndex());
}

// The fastest server of the sweep; its lines only once it really answered.
QVariantMap ServiceDetailScreen::smartTile() const
{
    const SmartLocations &smartLocations = m_connection->smartLocations();
    // Has to come before first(), which needs a list with at least one entry.
    if (smartLocations.isEmpty())
        return noLocationTile();
    const QJsonObject &record = smartLocations.first();
    // A flag that is there but refused still shows as a flag: its placeholder.
    const bool flagged = !record.value(QLatin1String("flag")).toString().isEmpty();
    const QJsonValue time = record.value(QLatin1String("time"));
    // A `time` that is missing, not a number or 0 counts as no answer: 0 leaves both lines at "No
    // location", 35 shows the server's name and address.
    const bool answered = time.isDouble() && time.toDouble() != 0;
    const QString none = QString::fromLatin1(noLocation);
    // Picture and lines are decided separately, so a server that has a flag but gave no answer
    // shows its flag beside "No location". Without a flag the "No location" picture is used, even
    // when the server answered.
    return tile(flagAddress(record), flagged ? QString() : noLocationImage,
                answered ? record.value(QLatin1String("server_name")).toString() : none,
                answered ? record.value(QLatin1String("ip")).toString() : none);
}
