#include "servicedetailscreen.h"

#include "api/answerreading.h"
#include "api/backendapi.h"
#include "app/appcontext.h"
#include "app/configuration.h"
#include "app/mainwindow.h"
#include "app/themeprovider.h"
#include "probe/latencyprobe.h"
#include "screens/screenfactory.h"
#include "session/sessionkeys.h"
#include "session/sessionstore.h"
#include "tunnel/tunnelcontroller.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <QJsonValue>
#include <QtDebug>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

const QString noLocationImage = QStringLiteral("qrc:/assets/nolocation.png");

QVariantMap tile(const QString &flag, const QString &image, const QString &title, const QString &subtitle)
{
    return {{QStringLiteral("flag"), flag},
            {QStringLiteral("image"), image},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle}};
}

QVariantMap noLocationTile()
{
    const QString text = QString::fromLatin1(ServiceDetailScreen::noLocation);
    return tile(QString(), noLocationImage, text, text);
}

// A flag is an address without its scheme ("//host/flags/de.svg").
QString flagAddress(const QJsonObject &record)
{
    const QString flag = record.value(QLatin1String("flag")).toString();
    return flag.isEmpty() ? QString() : QStringLiteral("https:") + flag;
}

// The position of the first server whose `id` equals `id`, or 0 when none has it.
int positionOf(const QJsonArray &servers, std::optional<qint64> id)
{
    if (!id)
        return 0;
    for (int i = 0; i < servers.size(); ++i) {
        if (entryId(servers.at(i).toObject()) == id)
            return i;
    }
    return 0;
}

// A count of the answer: a JSON number, or a text that holds one.
std::optional<double> countOf(const QJsonObject &service, const char *name)
{
    const QJsonValue value = service.value(QLatin1String(name));
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

} // namespace

ServiceDetailScreen::ServiceDetailScreen(AppContext &context, const QVariant &service)
    : Screen(Kind::ServiceDetail, context, service)
    , m_tunnel(new TunnelController(context.session(), context.messageBar(), this))
    , m_timer(this)
{
    const Configuration &configuration = *context.configuration();
    m_problemText = configuration.checkAddresses();
    if (!m_problemText.isEmpty())
        qWarning().noquote() << m_problemText;
    m_baseUrlApi = configuration.value(key(ConfigKey::baseUrlApi)).value_or(QString());

    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &ServiceDetailScreen::tick);
    connect(m_tunnel, &TunnelController::startBegun, this, &ServiceDetailScreen::onStartBegun);
    connect(m_tunnel, &TunnelController::connected, this, &ServiceDetailScreen::onConnected);
    connect(m_tunnel, &TunnelController::stopped, this, &ServiceDetailScreen::onStopped);
    connect(m_tunnel, &TunnelController::runFailed, this, &ServiceDetailScreen::onRunFailed);
    connect(context.themeProvider(), &ThemeProvider::themeChanged, this, &ServiceDetailScreen::themeChanged);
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
    if (!m_problemText.isEmpty())
        return; // without its configuration the screen cannot load the service
    withSession([this](SessionStore &store) { startSequence(store); });
}

bool ServiceDetailScreen::openedWithServiceId() const
{
    return argument().metaType() != QMetaType::fromType<QJsonObject>();
}

// `clickfromsever` counts only on a screen opened with a service id.
bool ServiceDetailScreen::switchAskedByServersScreen(const SessionStore &store) const
{
    return openedWithServiceId() && store.contains(key(SessionKey::clickFromServer));
}

void ServiceDetailScreen::startSequence(SessionStore &store)
{
    if (switchAskedByServersScreen(store))
        setFlags(std::nullopt, true, true, std::nullopt);

    m_tunnel->isVpnConnected(this, [this](std::optional<bool> running) {
        if (!isActive())
            return;
        if (!running) {
            // The start stops here; the user may try the whole start again.
            qWarning().noquote() << "Could not find out whether OpenVPN runs: the process check failed.";
            setProblem(QString::fromLatin1(processCheckFailedMessage), true);
            return;
        }
        SessionStore &store = *context().session();
        qInfo().noquote() << QStringLiteral("already connected: ") + (*running ? "true" : "false");
        if (switchAskedByServersScreen(store)) {
            setFlags(std::nullopt, true, std::nullopt, false);
            context().messageBar()->show(QString::fromLatin1(connectingPleaseWaitMessage), connectingPleaseWaitMs);
        }
        if (*running) {
            // A tunnel that outlived an earlier screen or client: counted on from the stored time.
            setFlags(std::nullopt, std::nullopt, std::nullopt, true);
            setElapsed(store.integer(key(SessionKey::duration)).value_or(0));
            startTimer();
        }
        getServiceDetail(store);
    });
}

void ServiceDetailScreen::getServiceDetail(SessionStore &store)
{
    setFlags(true, std::nullopt, std::nullopt, std::nullopt);
    const std::optional<qint64> storedServerId = store.integer(key(SessionKey::serverId));
    qint64 serviceId = openedWithServiceId() ? argument().toLongLong()
                                             : entryId(argument().value<QJsonObject>()).value_or(0);
    if (serviceId == 0)
        serviceId = storedServerId.value_or(0);
    m_serviceId = serviceId;
    if (serviceId == 0) {
        // Nothing names a service: the user goes back to the services instead of a spinner for ever.
        qWarning().noquote() << "The connection screen has no service to load.";
        setFlags(false, std::nullopt, std::nullopt, std::nullopt);
        setProblem(QString::fromLatin1(noServiceMessage), false);
        return;
    }
    setProblem(QString(), false);
    fetchDatas(serviceId, storedServerId, false);
}

void ServiceDetailScreen::fetchDatas(qint64 serviceId, std::optional<qint64> storedServerId, bool lastAttempt)
{
    const SessionStore &store = *context().session();
    const std::optional<QString> token = store.text(key(SessionKey::accessToken));
    if (!token) {
        failAttempt(QStringLiteral("not signed in"), serviceId, storedServerId, lastAttempt);
        return;
    }
    const QString userId = store.text(key(SessionKey::userId)).value_or(QString());
    BackendApi(m_baseUrlApi)
        .getServiceDetail(QString::number(serviceId), userId, *token, true, this,
                          [this, serviceId, storedServerId, lastAttempt](const ApiResult &result) {
                              handleAnswer(result, serviceId, storedServerId, lastAttempt);
                          });
}

void ServiceDetailScreen::handleAnswer(const ApiResult &result, qint64 serviceId,
                                       std::optional<qint64> storedServerId, bool lastAttempt)
{
    if (!isActive())
        return;
    if (!result.hasAnswer()) {
        failAttempt(result.failureMessage, serviceId, storedServerId, lastAttempt);
        return;
    }
    if (!Envelope::isSuccess(*result.answer)) {
        refuseAnswer(Envelope::message(*result.answer));
        return;
    }
    const QJsonObject service = result.answer->value(QLatin1String("service")).toObject();
    const bool complete = service.value(QLatin1String("server")).isArray()
        && service.value(QLatin1String("username")).isString() && service.value(QLatin1String("password")).isString()
        && countOf(service, "onlineusers") && countOf(service, "max_connections");
    if (!complete) {
        failAttempt(QStringLiteral("the answer lacks the service's servers, credentials or connection counts"),
                    serviceId, storedServerId, lastAttempt);
        return;
    }
    useService(service, serviceId, storedServerId, lastAttempt);
}

void ServiceDetailScreen::useService(const QJsonObject &service, qint64 serviceId,
                                     std::optional<qint64> storedServerId, bool lastAttempt)
{
    SessionStore &store = *context().session();
    const QJsonArray servers = usableServers(service.value(QLatin1String("server")).toArray());
    setFlags(false, std::nullopt, std::nullopt, std::nullopt);
    m_vpnUsername = service.value(QLatin1String("username")).toString();
    m_vpnPassword = service.value(QLatin1String("password")).toString();
    if (servers.isEmpty()) {
        failAttempt(QStringLiteral("the service has no usable server"), serviceId, storedServerId, lastAttempt);
        return;
    }

    // The stored server if the service has it, else the first one.
    int chosen = 0;
    if (!storedServerId || *storedServerId == -1) {
        if (const std::optional<qint64> firstId = entryId(servers.first().toObject()))
            store.setInteger(key(SessionKey::serverId), *firstId);
    } else {
        chosen = positionOf(servers, storedServerId);
    }

    LatencyProbe().smartLocationSweep(servers, this, [this](const QJsonArray &list) {
        if (!isActive())
            return;
        m_smartLocations = list;
        emit serversChanged();
    });

    const QString refusal =
        m_tunnel->writeServerConfig(serviceId, servers.at(chosen).toObject().value(QLatin1String("ovpn")).toString());
    if (!refusal.isEmpty()) {
        failAttempt(refusal, serviceId, storedServerId, lastAttempt, refusal);
        return;
    }

    m_servers = servers;
    m_currentIndex = chosen;
    const std::optional<qint64> previous = store.integer(key(SessionKey::previousServerId));
    m_recentIndex = previous.value_or(0) == 0 ? 0 : positionOf(servers, previous);
    emit serversChanged();

    if (*countOf(service, "onlineusers") >= *countOf(service, "max_connections")) {
        // A running tunnel is left alone and a pending switch stays pending.
        context().messageBar()->clear();
        setFlags(false, false, false, false);
        store.remove(key(SessionKey::isConnected));
        context().messageBar()->show(QString::fromLatin1(connectionLimitMessage));
        return;
    }
    const bool switchPending =
        switchAskedByServersScreen(store) || store.contains(key(SessionKey::isClickFromLocation));
    if (switchPending)
        switchServer(serviceId);
}

// Stops the tunnel now and connects to the newly chosen server 5 seconds
// later, if the screen is still there; only then is the switch done.
void ServiceDetailScreen::switchServer(qint64 serviceId)
{
    stopTimer();
    m_tunnel->disconnectVpn();
    QTimer::singleShot(switchDelayMs, this, [this, serviceId] {
        if (!isActive())
            return; // the keys stay for the next connection screen
        m_tunnel->connectVpn(serviceId, m_vpnUsername, m_vpnPassword);
        SessionStore &store = *context().session();
        store.remove(key(SessionKey::clickFromServer));
        store.remove(key(SessionKey::isClickFromLocation));
        setFlags(std::nullopt, std::nullopt, false, std::nullopt);
    });
}

void ServiceDetailScreen::failAttempt(const QString &reason, qint64 serviceId, std::optional<qint64> storedServerId,
                                      bool lastAttempt, const QString &userMessage)
{
    qWarning().noquote() << "Loading service" << serviceId << "failed:" << reason;
    if (!lastAttempt) {
        setFlags(false, false, std::nullopt, false);
        fetchDatas(serviceId, storedServerId, true);
        return;
    }
    // The second failure: the user learns it and may try again from here.
    const QString message = userMessage.isEmpty() ? QString::fromLatin1(loadFailedMessage) : userMessage;
    context().messageBar()->show(message);
    setProblem(message, true);
}

void ServiceDetailScreen::refuseAnswer(const QString &message)
{
    setFlags(false, std::nullopt, std::nullopt, std::nullopt);
    if (message == QLatin1String("Unauthenticated.")) {
        // The session has ended: signed out, and on to the sign-in screen.
        SessionStore &store = *context().session();
        for (const char *name : {SessionKey::accessToken, SessionKey::serverId, SessionKey::serviceId,
                                 SessionKey::isConnected})
            store.remove(key(name));
        // Whatever was opened on top of this screen goes with it.
        NavigationHistory &navigation = *context().navigation();
        while (navigation.top() != this && navigation.pop()) {
        }
        navigation.replace(createScreen(context(), Kind::Login));
    }
    if (!message.contains(QLatin1String("Undefined")))
        context().messageBar()->show(message);
}

void ServiceDetailScreen::tapConnectButton()
{
    if (m_connecting) {
        context().messageBar()->show(QString::fromLatin1(alreadyConnectingMessage));
        return;
    }
    if (m_connected) {
        stopTimer();
        m_tunnel->disconnectVpn();
        setFlags(std::nullopt, std::nullopt, std::nullopt, false);
        return;
    }
    m_tunnel->connectVpn(m_serviceId, m_vpnUsername, m_vpnPassword);
}

void ServiceDetailScreen::tapCurrentServer()
{
    context().navigation()->push(createScreen(context(), Kind::Servers));
}

void ServiceDetailScreen::tapRecentLocation()
{
    // The server at position 0 cannot be chosen here: 0 also stands for none.
    if (m_switching || m_recentIndex == 0 || m_recentIndex >= m_servers.size())
        return;
    tapLocation(m_servers.at(m_recentIndex));
}

void ServiceDetailScreen::tapSmartLocation()
{
    if (m_switching || m_smartLocations.isEmpty())
        return;
    tapLocation(m_smartLocations.first());
}

void ServiceDetailScreen::tapLocation(const QJsonValue &record)
{
    const std::optional<qint64> serverId = entryId(record.toObject());
    if (!serverId)
        return;
    setFlags(std::nullopt, true, true, std::nullopt);
    if (m_connected) {
        stopTimer();
        m_tunnel->disconnectVpn();
        setFlags(std::nullopt, std::nullopt, std::nullopt, false);
    }
    withSession([this, serverId = *serverId](SessionStore &store) {
        store.setInteger(key(SessionKey::clickFromServer), 1);
        store.setInteger(key(SessionKey::isClickFromLocation), 1);
        store.setInteger(key(SessionKey::serverId), serverId);
        getServiceDetail(store);
    });
}

void ServiceDetailScreen::retryLoad()
{
    if (m_loading)
        return;
    setProblem(QString(), false);
    withSession([this](SessionStore &store) { startSequence(store); });
}

void ServiceDetailScreen::openServices()
{
    NavigationHistory &navigation = *context().navigation();
    if (navigation.top() == this)
        navigation.replace(createScreen(context(), Kind::Vpn));
}

void ServiceDetailScreen::onStartBegun()
{
    setFlags(std::nullopt, true, std::nullopt, std::nullopt);
}

void ServiceDetailScreen::onConnected()
{
    setFlags(std::nullopt, false, std::nullopt, true);
    startTimer();
    withSession([this](SessionStore &store) {
        const std::optional<qint64> serverId = store.integer(key(SessionKey::serverId));
        m_recentIndex = positionOf(m_servers, serverId);
        emit serversChanged();
        if (serverId)
            store.setInteger(key(SessionKey::previousServerId), *serverId);
        if (m_elapsed == stoppedElapsed)
            setElapsed(0);
        store.setInteger(key(SessionKey::isConnected), 1);
    });
}

void ServiceDetailScreen::onStopped()
{
    setFlags(std::nullopt, false, std::nullopt, std::nullopt);
}

// The client's own start failed or its tunnel went down without the user's
// stop: the screen shows it disconnected, so that one tap connects again.
void ServiceDetailScreen::onRunFailed()
{
    stopTimer();
    setFlags(std::nullopt, false, std::nullopt, false);
}

void ServiceDetailScreen::startTimer()
{
    m_timer.start();
}

void ServiceDetailScreen::stopTimer()
{
    setElapsed(stoppedElapsed);
    m_timer.stop();
    withSession([](SessionStore &store) { store.remove(key(SessionKey::duration)); });
}

void ServiceDetailScreen::tick()
{
    if (!isActive())
        return;
    if (m_elapsed == stoppedElapsed) {
        m_timer.stop();
        return;
    }
    setElapsed(m_elapsed + 1);
    withSession([this](SessionStore &store) { store.setInteger(key(SessionKey::duration), m_elapsed); });
}

void ServiceDetailScreen::onWindowClose()
{
    withSession([this](SessionStore &store) {
        setElapsed(m_elapsed + 1);
        store.setInteger(key(SessionKey::duration), m_elapsed);
    });
}

void ServiceDetailScreen::setElapsed(qint64 seconds)
{
    if (m_elapsed == seconds)
        return;
    m_elapsed = seconds;
    emit elapsedChanged();
}

QString ServiceDetailScreen::formatElapsed(qint64 seconds)
{
    const qint64 e = seconds == stoppedElapsed ? 0 : seconds;
    const qint64 hours = e / 3600;
    const qint64 minutes = e / 60 - hours * 60;
    const qint64 rest = e - (e / 60) * 60;
    auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(rest);
}

void ServiceDetailScreen::setFlags(std::optional<bool> loading, std::optional<bool> connecting,
                                   std::optional<bool> switching, std::optional<bool> connected)
{
    const auto before = std::tuple(m_loading, m_connecting, m_switching, m_connected);
    m_loading = loading.value_or(m_loading);
    m_connecting = connecting.value_or(m_connecting);
    m_switching = switching.value_or(m_switching);
    m_connected = connected.value_or(m_connected);
    if (before != std::tuple(m_loading, m_connecting, m_switching, m_connected))
        emit flagsChanged();
}

void ServiceDetailScreen::setProblem(const QString &text, bool canRetry)
{
    if (m_problemText == text && m_canRetry == canRetry)
        return;
    m_problemText = text;
    m_canRetry = canRetry;
    emit problemChanged();
}

QString ServiceDetailScreen::statusText() const
{
    if (m_connecting || m_switching)
        return QStringLiteral("Connecting...");
    return m_connected ? QStringLiteral("Tap to Disconnect") : QStringLiteral("Tap to Connect");
}

QVariantMap ServiceDetailScreen::serverTile(int index) const
{
    if (m_servers.isEmpty() || index < 0 || index >= m_servers.size())
        return noLocationTile();
    const QJsonObject server = m_servers.at(index).toObject();
    return tile(flagAddress(server), QString(), server.value(QLatin1String("server_name")).toString(),
                server.value(QLatin1String("server_ip")).toString());
}

QVariantMap ServiceDetailScreen::currentTile() const
{
    return serverTile(m_currentIndex);
}

QVariantMap ServiceDetailScreen::recentTile() const
{
    return serverTile(m_recentIndex);
}

// The fastest server of the sweep; its lines only once it really answered.
QVariantMap ServiceDetailScreen::smartTile() const
{
    if (m_smartLocations.isEmpty())
        return noLocationTile();
    const QJsonObject record = m_smartLocations.first().toObject();
    const QString flag = flagAddress(record);
    const QJsonValue time = record.value(QLatin1String("time"));
    const bool answered = time.isDouble() && time.toDouble() != 0;
    const QString none = QString::fromLatin1(noLocation);
    return tile(flag, flag.isEmpty() ? noLocationImage : QString(),
                answered ? record.value(QLatin1String("server_name")).toString() : none,
                answered ? record.value(QLatin1String("ip")).toString() : none);
}

QUrl ServiceDetailScreen::logoImage() const
{
    return QUrl(context().themeProvider()->isDark() ? QStringLiteral("qrc:/assets/logo.png")
                                                    : QStringLiteral("qrc:/assets/logoblack.png"));
}

QUrl ServiceDetailScreen::startImage() const
{
    return QUrl(context().themeProvider()->isDark() ? QStringLiteral("qrc:/assets/start.png")
                                                    : QStringLiteral("qrc:/assets/startblack.png"));
}

QUrl ServiceDetailScreen::arrowImage() const
{
    return QUrl(context().themeProvider()->isDark() ? QStringLiteral("qrc:/assets/arrow_white.png")
                                                    : QStringLiteral("qrc:/assets/arrow.png"));
}
