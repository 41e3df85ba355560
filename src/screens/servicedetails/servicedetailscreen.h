#pragma once

#include "connection/serviceconnection.h"
#include "ui/screen.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The connection screen of one service: the connection time, the round
// connect button, the current server and the Recent and Smart Location tiles.
// Its connection (ServiceConnection) loads the service, drives the tunnel and
// times it; the screen turns the connection's state into what the view shows,
// hands it the taps and does the navigation that follows from them.
//
// Opened with a service entry (a QJsonObject of the services answer) or a
// service id (qint64). Leaving the screen never stops the tunnel.
class ServiceDetailScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool connecting READ isConnecting NOTIFY stateChanged)
    Q_PROPERTY(bool switching READ isSwitching NOTIFY stateChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY stateChanged)
    // "Connecting...", "Tap to Disconnect" or "Tap to Connect".
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    // Where the ripple's rings start: 100 while connected, else 0.
    Q_PROPERTY(int rippleStartRadius READ rippleStartRadius NOTIFY stateChanged)
    // The connected time as hours:minutes:seconds ("00:00:00" when stopped).
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    // The three server tiles; each map holds `flag` (the flag picture's
    // https address, empty when the tile shows `image` instead), `image` (the
    // "No location" picture, empty when a flag is shown), `title`, `subtitle`
    // and `description` (the two lines for a screen reader, a repeated one once).
    Q_PROPERTY(QVariantMap currentTile READ currentTile NOTIFY serversChanged)
    Q_PROPERTY(QVariantMap recentTile READ recentTile NOTIFY serversChanged)
    Q_PROPERTY(QVariantMap smartTile READ smartTile NOTIFY smartTileChanged)
    // Why the screen cannot show the service (no service to load, a missing
    // configuration key, a failed process check, a load that failed twice);
    // empty otherwise.
    Q_PROPERTY(QString problemText READ problemText NOTIFY problemChanged)
    // The failed start or load can be tried again (retryLoad).
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY problemChanged)

public:
    static constexpr char noLocation[] = "No location";

    ServiceDetailScreen(AppContext &context, const QVariant &service);
    ~ServiceDetailScreen() override;

    QUrl viewUrl() const override;
    void start() override;

    ServiceConnection &connection() { return *m_connection; }
    const ServiceConnection &connection() const { return *m_connection; }

    bool isLoading() const { return m_connection->isLoading(); }
    bool isConnecting() const { return m_connection->isConnecting(); }
    bool isSwitching() const { return m_connection->isSwitching(); }
    bool isConnected() const { return m_connection->isConnected(); }
    QString statusText() const;
    int rippleStartRadius() const { return isConnected() ? 100 : 0; }
    QString elapsedText() const { return m_connection->clock().text(); }
    QVariantMap currentTile() const;
    QVariantMap recentTile() const;
    QVariantMap smartTile() const;
    QString problemText() const;
    bool canRetry() const;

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
    void loadingChanged();
    void stateChanged();
    void elapsedChanged();
    void serversChanged();
    void smartTileChanged();
    void problemChanged();

protected:
    void end() override;

private:
    void showSignIn();
    QVariantMap serverTile(int index) const;

    ServiceConnection *m_connection;
    // A configuration key the screen needs is missing; empty otherwise.
    QString m_configurationProblem;
};
