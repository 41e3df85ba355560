#pragma once

#include "connectionclock.h"
#include "probe/smartlocations.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

struct ApiResult;
class BackendApi;
class LatencyProbe;
class OpenVpnProcesses;
class SessionStore;
class SmartLocationSweep;
class TunnelController;
class TunnelStatus;

// The connection of one service, as one connection screen shows it: it loads
// the service (its VPN credentials, usable servers and the chosen server's
// ovpn file, with one retry), enforces the service's connection limit, runs
// the smart location sweep, carries out a server switch that the session
// store asks for (stop now, connect 5 seconds later), drives the service's
// tunnel controller and times the connection.
//
// It knows nothing of windows or screens: what the user is to read comes out
// as `message`, and the end of the signed-in state as `signedOut`. One
// connection belongs to one connection screen; leaving the screen ends it
// (`end`) but never stops the tunnel.
class ServiceConnection : public QObject
{
    Q_OBJECT

public:
    // The tunnel as the screen shows it.
    enum class State {
        // No start is under way and no tunnel is counted: a tap connects.
        Disconnected,
        // A start is under way (from *start begun* until the tunnel is up or
        // the start is over): the arc turns and a tap is refused.
        Connecting,
        // The tunnel is up (or a running one was found) and its time runs: a
        // tap disconnects. A server switch's stop leaves a tunnel found at the
        // start counted so (with its time stopped) through the switch's wait.
        Connected,
        // A start is under way while a tunnel is still counted as up: a
        // running tunnel found at the start while a server switch was pending,
        // and the switch's reconnect over it, until the new tunnel is up; or
        // the tunnel restarting under OpenVPN (a lost peer, or the helper's
        // recovery after sleep, a network change or no traffic) until it is
        // back or lost, its time running on. Shown and tapped as Connecting;
        // the ripple stays that of Connected.
        Reconnecting,
    };
    Q_ENUM(State)

    // What keeps the connection from showing its service.
    enum class Problem {
        None,
        // Nothing names a service to load: the user goes back to the services.
        NoService,
        // The check for a running OpenVPN could not be run; the start may be tried again.
        ProcessCheckFailed,
        // Both attempts of the load failed; it may be tried again.
        LoadFailed,
    };
    Q_ENUM(Problem)

    static constexpr int switchDelayMs = 5000;
    static constexpr int messageMs = 4000;
    static constexpr int connectingPleaseWaitMs = 6000;
    static constexpr char alreadyConnectingMessage[] = "Already connecting to VPN.";
    static constexpr char connectingPleaseWaitMessage[] = "Connecting to VPN... Please wait.";
    static constexpr char connectionLimitMessage[] = "Max connection reached. Contact support for more info.";
    static constexpr char loadFailedMessage[] = "Failed to load service detail. Retry again.";
    static constexpr char processCheckFailedMessage[] = "Could not find out whether a VPN tunnel runs. Retry again.";
    static constexpr char noServiceMessage[] = "This service could not be found. Please open it again from your services.";

    struct Services
    {
        SessionStore &session;
        BackendApi &api;
        LatencyProbe &probe;
        OpenVpnProcesses &openVpn;
        // Told when the connection starts and ends: it speaks for the tunnel in between.
        TunnelStatus &tunnelStatus;
    };

    // `service`: a service entry (a QJsonObject of the services answer) or a
    // service id (qint64); only a connection opened with an id takes part in a
    // switch asked for with `clickfromsever`. The services must outlive it.
    ServiceConnection(const Services &services, const QVariant &service, QObject *parent = nullptr);
    ~ServiceConnection() override;

    // Finds out whether OpenVPN runs (and if so counts its time on), shows a
    // pending switch, then loads the service.
    void start();
    // Runs the start again after a failed process check or load.
    void retry();
    // The screen has gone: answers, ticks and the switch's reconnect no
    // longer do anything, and the sweep's ping programs end. The tunnel goes on.
    void end();

    // The round button: refuses while a start is under way, disconnects a
    // tunnel that is up, else connects with the credentials held.
    void toggle();
    // Switches to the server of the last connection (not offered for the
    // first server of the list, whose index 0 also stands for none).
    void switchToRecentLocation();
    // Switches to the server that answered the sweep's pings fastest.
    void switchToSmartLocation();
    // The window was asked to close: the time is stored.
    void saveOnClose();

    State state() const { return m_state; }
    bool isConnecting() const { return m_state == State::Connecting || m_state == State::Reconnecting; }
    bool isConnected() const { return m_state == State::Connected || m_state == State::Reconnecting; }
    // The screen shows "Connecting...": a start is under way, or a switch
    // waits for its reconnect.
    bool showsConnecting() const { return isConnecting() || m_switching; }
    // A server switch asked for on this screen (a location tile, or the
    // pending keys found at its start) has not yet started its reconnect.
    bool isSwitching() const { return m_switching; }
    // A load is under way: the screen shows only a spinner.
    bool isLoading() const { return m_loading; }
    Problem problem() const { return m_problem; }
    // The sentence for the user that goes with the problem; empty without one.
    QString problemText() const { return m_problemText; }

    // The service's usable servers, in the answer's order.
    const QJsonArray &servers() const { return m_servers; }
    int currentServerIndex() const { return m_currentIndex; }
    // The server of `previousserverid`; 0 also stands for none.
    int recentServerIndex() const { return m_recentIndex; }
    // The sweep's records, fastest first; the first is the Smart Location.
    const SmartLocations &smartLocations() const { return m_smartLocations; }
    const ConnectionClock &clock() const { return m_clock; }

signals:
    void stateChanged();
    void loadingChanged();
    void switchingChanged();
    void serversChanged();
    void smartLocationsChanged();
    void problemChanged();
    void elapsedChanged();
    // A message for the user, shown for `durationMs`.
    void message(const QString &text, int durationMs);
    // The message on screen is to go.
    void messageCleared();
    // The backend ended the session ("Unauthenticated."); the session keys
    // are gone and the user is to sign in again.
    void signedOut();

private:
    bool openedWithServiceId() const;
    bool switchAskedByServersScreen() const;
    void startSequence();
    void getServiceDetail();
    void fetchDatas(qint64 serviceId, std::optional<qint64> storedServerId, bool lastAttempt);
    void handleAnswer(const ApiResult &result, qint64 serviceId, std::optional<qint64> storedServerId,
                      bool lastAttempt);
    void useService(const QJsonObject &service, qint64 serviceId, std::optional<qint64> storedServerId,
                    bool lastAttempt);
    // `userMessage`: what the user is told if this was the last attempt (the
    // general load failure when empty).
    void failAttempt(const QString &reason, qint64 serviceId, std::optional<qint64> storedServerId, bool lastAttempt,
                     const QString &userMessage = {});
    void refuseAnswer(const QString &message);
    void reachConnectionLimit();
    void switchServer(qint64 serviceId);
    void switchTo(const QJsonValue &record);
    void startSmartLocationSweep(const QJsonArray &servers);

    void onStartBegun();
    void onConnected();
    void onRunFailed();

    // The four moves of the tunnel's state: a start begins or is over; a
    // tunnel is counted as up or no longer.
    void beginStart();
    void endStart();
    void countTunnelUp();
    void stopCountingTunnel();
    void setState(State state);
    void setLoading(bool loading);
    void setSwitching(bool switching);
    void setProblem(Problem problem, const QString &text = {});
    void showMessage(const QString &text, int durationMs = messageMs);
    void whenStoreReady(std::function<void(SessionStore &)> then);

    SessionStore &m_session;
    BackendApi &m_api;
    LatencyProbe &m_probe;
    TunnelStatus &m_tunnelStatus;
    TunnelController *m_tunnel;
    ConnectionClock m_clock;
    const QVariant m_service;
    bool m_ended = false;

    State m_state = State::Disconnected;
    bool m_switching = false;
    bool m_loading = false;
    Problem m_problem = Problem::None;
    QString m_problemText;

    qint64 m_serviceId = 0;
    QString m_vpnUsername;
    QString m_vpnPassword;
    QJsonArray m_servers;
    int m_currentIndex = 0;
    int m_recentIndex = 0;
    // The sweep of the last load; a new load ends the one before.
    std::unique_ptr<SmartLocationSweep> m_sweep;
    SmartLocations m_smartLocations;
};
