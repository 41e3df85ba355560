#pragma once

#include "ui/screen.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

struct ApiResult;
class SessionStore;
class TunnelController;

// The connection screen of one service: the connection time, the round
// connect button, the current server and the Recent and Smart Location tiles.
// It loads the service (credentials, usable servers, the chosen server's ovpn
// file), owns the service's tunnel controller, carries out a server switch
// that the store asks for, and counts the connected time.
//
// Opened with a service entry (a QJsonObject of the services answer) or a
// service id (qint64); only a screen opened with an id takes part in a switch
// asked for with `clickfromsever`. Leaving the screen never stops the tunnel.
class ServiceDetailScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(bool loading READ isLoading NOTIFY flagsChanged)
    Q_PROPERTY(bool connecting READ isConnecting NOTIFY flagsChanged)
    Q_PROPERTY(bool switching READ isSwitching NOTIFY flagsChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY flagsChanged)
    // "Connecting...", "Tap to Disconnect" or "Tap to Connect", from the flags.
    Q_PROPERTY(QString statusText READ statusText NOTIFY flagsChanged)
    // Where the ripple's rings start: 100 while connected, else 0.
    Q_PROPERTY(int rippleStartRadius READ rippleStartRadius NOTIFY flagsChanged)
    // The connected time as hours:minutes:seconds ("00:00:00" when stopped).
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    // The three server tiles; each map holds `flag` (the flag picture's
    // https address, empty when the tile shows `image` instead), `image` (the
    // "No location" picture, empty when a flag is shown), `title` and `subtitle`.
    Q_PROPERTY(QVariantMap currentTile READ currentTile NOTIFY serversChanged)
    Q_PROPERTY(QVariantMap recentTile READ recentTile NOTIFY serversChanged)
    Q_PROPERTY(QVariantMap smartTile READ smartTile NOTIFY serversChanged)
    Q_PROPERTY(QUrl logoImage READ logoImage NOTIFY themeChanged)
    Q_PROPERTY(QUrl startImage READ startImage NOTIFY themeChanged)
    Q_PROPERTY(QUrl arrowImage READ arrowImage NOTIFY themeChanged)
    // Why the screen cannot show the service (no service to load, a missing
    // configuration key, a load that failed twice); empty otherwise.
    Q_PROPERTY(QString problemText READ problemText NOTIFY problemChanged)
    // The failed start or load can be tried again (retryLoad).
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY problemChanged)

public:
    static constexpr qint64 stoppedElapsed = -1;
    static constexpr int switchDelayMs = 5000;
    static constexpr char noLocation[] = "No location";
    static constexpr char alreadyConnectingMessage[] = "Already connecting to VPN.";
    static constexpr char connectingPleaseWaitMessage[] = "Connecting to VPN... Please wait.";
    static constexpr int connectingPleaseWaitMs = 6000;
    static constexpr char connectionLimitMessage[] = "Max connection reached. Contact support for more info.";
    static constexpr char loadFailedMessage[] = "Failed to load service detail. Retry again.";
    static constexpr char processCheckFailedMessage[] = "Could not find out whether a VPN tunnel runs. Retry again.";
    static constexpr char noServiceMessage[] = "This service could not be found. Please open it again from your services.";

    ServiceDetailScreen(AppContext &context, const QVariant &service);
    ~ServiceDetailScreen() override;

    QUrl viewUrl() const override;
    void start() override;

    bool isLoading() const { return m_loading; }
    bool isConnecting() const { return m_connecting; }
    bool isSwitching() const { return m_switching; }
    bool isConnected() const { return m_connected; }
    QString statusText() const;
    int rippleStartRadius() const { return m_connected ? 100 : 0; }
    qint64 elapsedSeconds() const { return m_elapsed; }
    QString elapsedText() const { return formatElapsed(m_elapsed); }
    QVariantMap currentTile() const;
    QVariantMap recentTile() const;
    QVariantMap smartTile() const;
    QUrl logoImage() const;
    QUrl startImage() const;
    QUrl arrowImage() const;
    QString problemText() const { return m_problemText; }
    bool canRetry() const { return m_canRetry; }

    qint64 serviceId() const { return m_serviceId; }
    const QJsonArray &servers() const { return m_servers; }
    int currentServerIndex() const { return m_currentIndex; }
    int recentServerIndex() const { return m_recentIndex; }
    const QJsonArray &smartLocations() const { return m_smartLocations; }
    bool isTimerRunning() const { return m_timer.isActive(); }
    TunnelController *tunnel() const { return m_tunnel; }

    // hours:minutes:seconds, each at least two digits; hours are not wrapped.
    static QString formatElapsed(qint64 seconds);

    Q_INVOKABLE void tapConnectButton();
    Q_INVOKABLE void tapCurrentServer();
    Q_INVOKABLE void tapRecentLocation();
    Q_INVOKABLE void tapSmartLocation();
    // Runs the screen's start again after a failed process check or load.
    Q_INVOKABLE void retryLoad();
    // Back to the services list when there is no service to show.
    Q_INVOKABLE void openServices();

    // The window was asked to close (it hides): the time moves on by one
    // second and is stored.
    void onWindowClose();

signals:
    void flagsChanged();
    void elapsedChanged();
    void serversChanged();
    void themeChanged();
    void problemChanged();

private:
    void startSequence(SessionStore &store);
    void getServiceDetail(SessionStore &store);
    void fetchDatas(qint64 serviceId, std::optional<qint64> storedServerId, bool lastAttempt);
    void handleAnswer(const ApiResult &result, qint64 serviceId, std::optional<qint64> storedServerId, bool lastAttempt);
    void useService(const QJsonObject &service, qint64 serviceId, std::optional<qint64> storedServerId,
                    bool lastAttempt);
    // `userMessage`: what the user is told if this was the last attempt (the
    // general load failure when empty).
    void failAttempt(const QString &reason, qint64 serviceId, std::optional<qint64> storedServerId, bool lastAttempt,
                     const QString &userMessage = {});
    void refuseAnswer(const QString &message);
    void switchServer(qint64 serviceId);
    void tapLocation(const QJsonValue &record);

    void onStartBegun();
    void onConnected();
    void onStopped();
    void onRunFailed();

    void startTimer();
    void stopTimer();
    void tick();
    void setElapsed(qint64 seconds);

    void setFlags(std::optional<bool> loading, std::optional<bool> connecting, std::optional<bool> switching,
                  std::optional<bool> connected);
    void setProblem(const QString &text, bool canRetry);
    bool openedWithServiceId() const;
    bool switchAskedByServersScreen(const SessionStore &store) const;
    QVariantMap serverTile(int index) const;

    TunnelController *m_tunnel;
    QString m_baseUrlApi;
    bool m_loading = false;
    bool m_connecting = false;
    bool m_switching = false;
    bool m_connected = false;
    qint64 m_serviceId = 0;
    QString m_vpnUsername;
    QString m_vpnPassword;
    QJsonArray m_servers;
    int m_currentIndex = 0;
    int m_recentIndex = 0;
    QJsonArray m_smartLocations;
    qint64 m_elapsed = 0;
    QTimer m_timer;
    QString m_problemText;
    bool m_canRetry = false;
};
