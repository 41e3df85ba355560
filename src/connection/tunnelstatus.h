#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class OpenVpnProcesses;
class ServiceConnection;

// Whether the user's tunnel is down, coming up or up, for what shows it beside
// the screens (the tray). One per client, made with the shared services.
//
// The connection of the connection screen started last speaks for the tunnel,
// from its first change on until it ends, as its screen shows it: a start
// under way or a switch waiting for its reconnect is connecting. Before that,
// and once it has ended, the status looks for itself as a connection screen
// does at its start: a running OpenVPN of the user counts as connected. It
// looks again every few seconds while one runs, so that a tunnel that outlived
// its screen and then went down no longer shows as up. A kill of the user's
// OpenVPN runs (a disconnect, the logout, the servers screens' stop) ends a
// tunnel that counted as up at once, whoever started the kill, though
// OpenVPN may take seconds to go.
class TunnelStatus : public QObject
{
    Q_OBJECT

public:
    enum class State { Disconnected, Connecting, Connected };
    Q_ENUM(State)

    // How often a tunnel that no connection speaks for is looked for again.
    static constexpr int recheckMs = 5000;

    // `processes` must outlive the status.
    explicit TunnelStatus(OpenVpnProcesses &processes, QObject *parent = nullptr);

    State state() const { return m_state; }

    // Looks whether a tunnel runs: the client's start, before any connection.
    void start();
    // `connection` speaks for the tunnel from its first change on, in place
    // of the one before; until then the status looks for itself. Called when
    // the connection starts.
    void follow(const ServiceConnection &connection);
    // `connection` has ended; if it spoke for the tunnel, a kill since its
    // last change has ended the tunnel, else the status looks whether it runs on.
    void release(const ServiceConnection &connection);

signals:
    void stateChanged();

private:
    bool aConnectionSpeaks() const;
    void onConnectionChanged();
    void onKillStarted();
    void settle();
    void lookForTunnel();
    void setState(State state);

    OpenVpnProcesses &m_processes;
    QPointer<const ServiceConnection> m_connection;
    bool m_connectionSpoke = false;
    // How many kills had been started when the connection last changed.
    quint64 m_killsAtLastChange = 0;
    // The connection's changes and the kills are taken once the handler that
    // made them is done: a tap can pass through several states, and a kill,
    // on the way to what its screen shows.
    QTimer m_settle;
    bool m_connectionChanged = false;
    bool m_killed = false;
    QTimer m_recheck;
    State m_state = State::Disconnected;
};
