/*
 * Runs one connection screen: it finds out whether a tunnel is already up, loads the service with
 * its servers and credentials, and connects, disconnects or switches servers. start leads through
 * the process check to getServiceDetail, fetchDatas, handleAnswer and useService; a failed load is
 * repeated once by failAttempt. A switch is passed on through session keys, which the end of a
 * load reads to call switchServer. The tunnel controller's signals and the user's taps move one
 * shared state, while the clock follows the tunnel's time. After end, pending callbacks must do
 * nothing, so they test m_ended first.
 */
#include "serviceconnection.h"

#include "api/answerreading.h"
#include "api/backendapi.h"
#include "probe/latencyprobe.h"
#include "probe/smartlocationsweep.h"
#include "session/account.h"
#include "session/sessionstore.h"
#include "tunnel/tunnelcontroller.h"
#include "tunnelstatus.h"

#include <QJsonValue>
#include <QTimer>
#include <QtDebug>

namespace {

// The position of the first server whose `id` equals `id`, or 0 when none has it.
int positionOf(const QJsonArray &servers, std::optional<qint64> id)
{
    // Without this return, an unset id would equal the unset id of a record that has none, and
    // that record's position would be returned.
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
    // The number 3 and the text "3" both give 3; a missing field reads as an empty text, which
    // does not convert, and gives no value.
    const QJsonValue value = service.value(QLatin1String(name));
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

} // namespace

ServiceConnection::ServiceConnection(const Services &services, const QVariant &service, QObject *parent)
    : QObject(parent)
    , m_session(services.session)
    , m_api(services.api)
    , m_probe(services.probe)
    , m_tunnelStatus(services.tunnelStatus)
    , m_tunnel(new TunnelController(services.openVpn, services.session, this))
    , m_clock(services.session, this)
    , m_service(service)
{
    connect(m_tunnel, &TunnelController::startBegun, this, &ServiceConnection::onStartBegun);
    connect(m_tunnel, &TunnelController::connected, this, &ServiceConnection::onConnected);
    // A restart of a tunnel that is up: connecting again, the time running on.
    connect(m_tunnel, &TunnelController::restarting, this, &ServiceConnection::beginStart);
    connect(m_tunnel, &TunnelController::stopped, this, &ServiceConnection::endStart);
    connect(m_tunnel, &TunnelController::runFailed, this, &ServiceConnection::onRunFailed);
    // A lambda, because a connection made straight to a member function ignores default arguments
    // and showMessage also takes a duration.
    connect(m_tunnel, &TunnelController::message, this, [this](const QString &text) { showMessage(text); });
    connect(m_tunnel, &TunnelController::messageCleared, this, &ServiceConnection::messageCleared);
    connect(&m_clock, &ConnectionClock::elapsedChanged, this, &ServiceConnection::elapsedChanged);
}

ServiceConnection::~ServiceConnection() = default;

// Also the way back in for retry, so the process check is made again before each new load the user
// asks for.
void ServiceConnection::start()
{
    m_tunnelStatus.follow(*this);
    whenStoreReady([this](SessionStore &) { startSequence(); });
}

void ServiceConnection::retry()
{
    // A load under way will report its own outcome; a second one beside it would compete for the
    // same members.
    if (m_loading)
        return;
    setProblem(Problem::None);
    start();
}

void ServiceConnection::end()
{
    // Set first, so that a callback arriving later finds it. No disconnect is sent here: a running
    // tunnel is left up, and a later screen can count it on from the stored time.
    m_ended = true;
    m_clock.end();
    m_sweep.reset();
    m_tunnelStatus.release(*this);
}

bool ServiceConnection::openedWithServiceId() const
{
    // The variant holds either a whole service record or a plain id. Whatever is not a QJsonObject
    // is read as an id, and an empty variant then gives 0.
    return m_service.metaType() != QMetaType::fromType<QJsonObject>();
}

// `clickfromsever` counts only on a connection opened with a service id.
bool ServiceConnection::switchAskedByServersScreen() const
{
    return openedWithServiceId() && m_session.contains(SessionKey::clickFromServer);
}

void ServiceConnection::startSequence()
{
    // Shown before the process check answers, so that a requested switch is visible at once.
    if (switchAskedByServersScreen()) {
        beginStart();
        setSwitching(true);
    }

    m_tunnel->isVpnConnected(this, [this](std::optional<bool> running) {
        if (m_ended)
            return;
        // An unset result means that the check failed, which must not be taken for "no tunnel
        // runs": the load would go on beside a tunnel nobody counts.
        if (!running) {
            // The start stops here; the user may try the whole start again.
            qWarning().noquote() << "Could not find out whether OpenVPN runs: the process check failed.";
            setProblem(Problem::ProcessCheckFailed, QString::fromLatin1(processCheckFailedMessage));
            return;
        }
        qInfo().noquote() << QStringLiteral("already connected: ") + (*running ? "true" : "false");
        // This leaves Connecting. If a tunnel does run, countTunnelUp below turns that into
        // Reconnecting, since a start is under way while the old tunnel is still up.
        if (switchAskedByServersScreen()) {
            beginStart();
            stopCountingTunnel();
            showMessage(QString::fromLatin1(connectingPleaseWaitMessage), connectingPleaseWaitMs);
        }
        if (*running) {
            // A tunnel that outlived an earlier screen or client: counted on from the stored time.
            countTunnelUp();
            // Restored before the start, because start counts on from the elapsed time as it
            // stands.
            m_clock.restore(m_session.value(SessionKey::duration).value_or(0));
            m_clock.start();
        }
        getServiceDetail();
    });
}

void ServiceConnection::getServiceDetail()
{
    // Entry point of each load, from the start sequence and from switchTo alike. The old
    // configuration and credentials go first, so that a failed load leaves none of them behind.
    setLoading(true);
    // A tap may run only what this load hands over.
    m_tunnel->discardServerConfig();
    m_vpnUsername.clear();
    m_vpnPassword.clear();
    const std::optional<qint64> storedServerId = m_session.value(SessionKey::serverId);
    qint64 serviceId = openedWithServiceId() ? m_service.toLongLong()
                                             : entryId(m_service.value<QJsonObject>()).value_or(0);
    if (serviceId == 0)
        serviceId = storedServerId.value_or(0);
    m_serviceId = serviceId;
    if (serviceId == 0) {
        // Nothing names a service: the user goes back to the services instead of a spinner for ever.
        qWarning().noquote() << "The connection screen has no service to load.";
        setLoading(false);
        setProblem(Problem::NoService, QString::fromLatin1(noServiceMessage));
        return;
    }
    setProblem(Problem::None);
    // The stored server id is read once and passed along, so both attempts work with the same
    // choice.
    fetchDatas(serviceId, storedServerId, false);
}

// Makes one attempt of at most two. The token is read anew each time; without one, both attempts
// fail at once with no request sent, and the user gets the load failure.
void ServiceConnection::fetchDatas(qint64 serviceId, std::optional<qint64> storedServerId, bool lastAttempt)
{
    const std::optional<QString> token = m_session.value(SessionKey::accessToken);
    if (!token) {
        failAttempt(QStringLiteral("not signed in"), serviceId, storedServerId, lastAttempt);
        return;
    }
    const QString userId = m_session.value(SessionKey::userId).value_or(QString());
    m_api.getServiceDetail(QString::number(serviceId), userId, *token, true, this,
                           [this, serviceId, storedServerId, lastAttempt](const ApiResult &result) {
                               handleAnswer(result, serviceId, storedServerId, lastAttempt);
                           });
}

// Sorts the result three ways: no answer or an incomplete one counts as a failed attempt and may
// be repeated, a refusal by the backend is final, and a complete answer goes to useService.
void ServiceConnection::handleAnswer(const ApiResult &result, qint64 serviceId, std::optional<qint64> storedServerId,
                                     bool lastAttempt)
{
    if (m_ended)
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
    // useService dereferences both counts without testing them, so an answer lacking either must
    // be turned away here.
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

void ServiceConnection::useService(const QJsonObject &service, qint64 serviceId,
                                   std::optional<qint64> storedServerId, bool lastAttempt)
{
    const QJsonArray servers = usableServers(service.value(QLatin1String("server")).toArray());
    setLoading(false);
    m_vpnUsername = service.value(QLatin1String("username")).toString();
    m_vpnPassword = service.value(QLatin1String("password")).toString();
    if (servers.isEmpty()) {
        failAttempt(QStringLiteral("the service has no usable server"), serviceId, storedServerId, lastAttempt);
        return;
    }

    // The stored server if the service has it, else the first one.
    int chosen = 0;
    // With servers 11, 12 and 13, a stored 12 gives position 1 and a stored 99 gives 0. With
    // nothing stored, or -1, the position is 0 and 11 is stored as the choice.
    if (!storedServerId || *storedServerId == -1) {
        if (const std::optional<qint64> firstId = entryId(servers.first().toObject()))
            m_session.set(SessionKey::serverId, *firstId);
    } else {
        chosen = positionOf(servers, storedServerId);
    }

    startSmartLocationSweep(servers);

    // An empty return means the configuration was accepted. Otherwise the text serves both as the
    // logged reason and, after the second attempt, as the message to the user.
    const QString refusal =
        m_tunnel->writeServerConfig(serviceId, servers.at(chosen).toObject().value(QLatin1String("ovpn")).toString());
    if (!refusal.isEmpty()) {
        failAttempt(refusal, serviceId, storedServerId, lastAttempt, refusal);
        return;
    }

    // Replaced only after the configuration was accepted, so a failed attempt leaves the earlier
    // list and positions as they were.
    m_servers = servers;
    m_currentIndex = chosen;
    const std::optional<qint64> previous = m_session.value(SessionKey::previousServerId);
    m_recentIndex = previous.value_or(0) == 0 ? 0 : positionOf(servers, previous);
    emit serversChanged();

    // Equality already counts as full: 3 online of 3 allowed stops here, 2 of 3 goes on. A pending
    // switch is not carried out in that case.
    if (*countOf(service, "onlineusers") >= *countOf(service, "max_connections")) {
        reachConnectionLimit();
        return;
    }
    // isClickFromLocation, which switchTo stores, counts however the connection was opened;
    // clickfromsever needs one opened with a service id.
    if (switchAskedByServersScreen() || m_session.contains(SessionKey::isClickFromLocation))
        switchServer(serviceId);
}

void ServiceConnection::startSmartLocationSweep(const QJsonArray &servers)
{
    // The earlier sweep's programs end first, so that their places go to this one.
    m_sweep.reset();
    m_sweep = m_probe.smartLocationSweep(servers, [this](const SmartLocations &list) {
        m_smartLocations = list;
        emit smartLocationsChanged();
    });
}

// A running tunnel is left alone and a pending switch stays pending.
void ServiceConnection::reachConnectionLimit()
{
    // Cleared before the limit message is shown; the other way round, the clearing would take that
    // message away too.
    emit messageCleared();
    setLoading(false);
    setState(State::Disconnected);
    setSwitching(false);
    m_session.remove(SessionKey::isConnected);
    showMessage(QString::fromLatin1(connectionLimitMessage));
}

// Stops the tunnel now and connects to the newly chosen server 5 seconds
// later, if the screen is still there; only then is the switch done.
void ServiceConnection::switchServer(qint64 serviceId)
{
    m_clock.stop();
    m_tunnel->disconnectVpn();
    QTimer::singleShot(switchDelayMs, this, [this, serviceId] {
        if (m_ended)
            return; // the keys stay for the next connection screen
        // The keys go only after the connect call, and the switching flag is held until then,
        // which keeps switchToRecentLocation and switchToSmartLocation from beginning a second
        // switch during the wait.
        m_tunnel->connectVpn(serviceId, m_vpnUsername, m_vpnPassword);
        m_session.remove(SessionKey::clickFromServer);
        m_session.remove(SessionKey::isClickFromLocation);
        setSwitching(false);
    });
}

// Common end of the failed attempts. The first failure is only logged and the load repeated at
// once with the same ids; userMessage matters on the last one, where an empty text falls back to
// the general load message.
void ServiceConnection::failAttempt(const QString &reason, qint64 serviceId, std::optional<qint64> storedServerId,
                                    bool lastAttempt, const QString &userMessage)
{
    qWarning().noquote() << "Loading service" << serviceId << "failed:" << reason;
    if (!lastAttempt) {
        setLoading(false);
        setState(State::Disconnected);
        fetchDatas(serviceId, storedServerId, true);
        return;
    }
    // The second failure: the user learns it and may try again.
    const QString message = userMessage.isEmpty() ? QString::fromLatin1(loadFailedMessage) : userMessage;
    // The loading flag needs no change here, as the first failure has already cleared it.
    showMessage(message);
    setProblem(Problem::LoadFailed, message);
}

// A refusal is not repeated. Only the exact text "Unauthenticated.", full stop included, signs the
// user out; texts containing "Undefined" are kept from the user.
void ServiceConnection::refuseAnswer(const QString &message)
{
    setLoading(false);
    if (message == QLatin1String("Unauthenticated.")) {
        Account::signOut(m_session);
        emit signedOut();
    }
    if (!message.contains(QLatin1String("Undefined")))
        showMessage(message);
}

// While a start is under way a tap only shows a message. Disconnecting sets the state here,
// whereas connecting leaves it to the controller's startBegun and connected signals.
void ServiceConnection::toggle()
{
    if (isConnecting()) {
        showMessage(QString::fromLatin1(alreadyConnectingMessage));
        return;
    }
    if (isConnected()) {
        m_clock.stop();
        m_tunnel->disconnectVpn();
        stopCountingTunnel();
        return;
    }
    m_tunnel->connectVpn(m_serviceId, m_vpnUsername, m_vpnPassword);
}

void ServiceConnection::switchToRecentLocation()
{
    // Position 0 stands for "no recent location", so the first server is never offered as one. The
    // upper bound protects the at() call below.
    if (m_switching || m_recentIndex == 0 || m_recentIndex >= m_servers.size())
        return;
    switchTo(m_servers.at(m_recentIndex));
}

void ServiceConnection::switchToSmartLocation()
{
    if (m_switching || m_smartLocations.isEmpty())
        return;
    switchTo(m_smartLocations.first());
}

// The tunnel is stopped now; the load that follows carries out the switch.
void ServiceConnection::switchTo(const QJsonValue &record)
{
    const std::optional<qint64> serverId = entryId(record.toObject());
    if (!serverId)
        return;
    // A connected screen goes to Reconnecting here and to Connecting once stopCountingTunnel drops
    // the old tunnel; a disconnected one goes straight to Connecting.
    beginStart();
    setSwitching(true);
    if (isConnected()) {
        m_clock.stop();
        m_tunnel->disconnectVpn();
        stopCountingTunnel();
    }
    whenStoreReady([this, serverId = *serverId](SessionStore &store) {
        // All three keys must be stored before the load: it picks the server by serverId and calls
        // switchServer at its end because of the click keys.
        store.set(SessionKey::clickFromServer, 1);
        store.set(SessionKey::isClickFromLocation, 1);
        store.set(SessionKey::serverId, serverId);
        getServiceDetail();
    });
}

void ServiceConnection::saveOnClose()
{
    m_clock.saveOnClose();
}

void ServiceConnection::onStartBegun()
{
    beginStart();
}

void ServiceConnection::onConnected()
{
    setState(State::Connected);
    m_clock.start();
    whenStoreReady([this](SessionStore &store) {
        const std::optional<qint64> serverId = store.value(SessionKey::serverId);
        // The server just connected becomes the recent one: with servers 11, 12 and 13 and 12
        // stored, the position is 1, and 12 is kept as the previous server for later loads.
        m_recentIndex = positionOf(m_servers, serverId);
        emit serversChanged();
        if (serverId)
            store.set(SessionKey::previousServerId, *serverId);
        // Only a clock that was stopped goes back to zero. A restart of a running tunnel does not
        // stop it, so the time runs on.
        m_clock.resetIfStopped();
        store.set(SessionKey::isConnected, 1);
    });
}

// The connection's own start failed or its tunnel went down without the
// user's stop: it shows disconnected, so that one tap connects again.
void ServiceConnection::onRunFailed()
{
    // Neither a tunnel nor a start is left, so the state is set outright instead of through
    // endStart or stopCountingTunnel, which each keep one of the two.
    m_clock.stop();
    setState(State::Disconnected);
}

// The state combines two facts, whether a tunnel is up and whether a start is under way;
// Reconnecting means both. This method and the next three each change one fact and keep the other.
void ServiceConnection::beginStart()
{
    setState(isConnected() ? State::Reconnecting : State::Connecting);
}

void ServiceConnection::endStart()
{
    setState(isConnected() ? State::Connected : State::Disconnected);
}

void ServiceConnection::countTunnelUp()
{
    setState(isConnecting() ? State::Reconnecting : State::Connected);
}

// Drops only the tunnel: Reconnecting becomes Connecting, and Connected becomes Disconnected.
void ServiceConnection::stopCountingTunnel()
{
    setState(isConnecting() ? State::Connecting : State::Disconnected);
}

// Like the setters below, it signals real changes only, so callers may repeat a call such as
// beginStart freely.
void ServiceConnection::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void ServiceConnection::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void ServiceConnection::setSwitching(bool switching)
{
    if (m_switching == switching)
        return;
    m_switching = switching;
    emit switchingChanged();
}

void ServiceConnection::setProblem(Problem problem, const QString &text)
{
    // The text is compared too, so the same kind of problem with a new message still reaches the
    // listeners.
    if (m_problem == problem && m_problemText == text)
        return;
    m_problem = problem;
    m_problemText = text;
    emit problemChanged();
}

void ServiceConnection::showMessage(const QString &text, int durationMs)
{
    emit message(text, durationMs);
}

void ServiceConnection::whenStoreReady(std::function<void(SessionStore &)> then)
{
    // m_ended is tested when the store is handed over, not when it is asked for, so work requested
    // before end is dropped if the store comes after it.
    m_session.obtain(this, [this, then = std::move(then)](SessionStore &store) {
        if (!m_ended)
            then(store);
    });
}
