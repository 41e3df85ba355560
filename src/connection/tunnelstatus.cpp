#include "tunnelstatus.h"

#include "serviceconnection.h"
#include "tunnel/openvpnprocesses.h"

#include <utility>

TunnelStatus::TunnelStatus(OpenVpnProcesses &processes, QObject *parent)
    : QObject(parent)
    , m_processes(processes)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(0);
    connect(&m_settle, &QTimer::timeout, this, &TunnelStatus::settle);
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(recheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &TunnelStatus::lookForTunnel);
    connect(&m_processes, &OpenVpnProcesses::killStarted, this, &TunnelStatus::onKillStarted);
}

void TunnelStatus::start()
{
    if (!aConnectionSpeaks())
        lookForTunnel();
}

void TunnelStatus::follow(const ServiceConnection &connection)
{
    if (m_connection == &connection)
        return;
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = &connection;
    m_connectionSpoke = false;
    m_connectionChanged = false;
    connect(&connection, &ServiceConnection::stateChanged, this, &TunnelStatus::onConnectionChanged);
    connect(&connection, &ServiceConnection::switchingChanged, this, &TunnelStatus::onConnectionChanged);
    lookForTunnel();
}

void TunnelStatus::release(const ServiceConnection &connection)
{
    if (m_connection != &connection)
        return;
    // What happened in the handler that ends it counts.
    if (m_settle.isActive()) {
        m_settle.stop();
        settle();
    }
    disconnect(m_connection, nullptr, this, nullptr);
    m_connection = nullptr;
    if (!std::exchange(m_connectionSpoke, false))
        return; // the status has been looking for itself all along
    // What the connection left connecting or up was ended by a kill since,
    // and without it no reconnect comes.
    if (m_processes.killsStarted() != m_killsAtLastChange)
        setState(State::Disconnected);
    else
        lookForTunnel();
}

bool TunnelStatus::aConnectionSpeaks() const
{
    return m_connection && m_connectionSpoke;
}

void TunnelStatus::onConnectionChanged()
{
    m_connectionChanged = true;
    m_settle.start();
}

void TunnelStatus::onKillStarted()
{
    m_killed = true;
    m_settle.start();
}

void TunnelStatus::settle()
{
    State state = m_state;
    if (std::exchange(m_connectionChanged, false) && m_connection) {
        m_connectionSpoke = true;
        m_killsAtLastChange = m_processes.killsStarted();
        m_recheck.stop();
        if (m_connection->showsConnecting())
            state = State::Connecting;
        else
            state = m_connection->isConnected() ? State::Connected : State::Disconnected;
    }
    // Nothing can start a tunnel but a connection, so whatever a kill ends
    // stays down until a connection says otherwise.
    if (std::exchange(m_killed, false)) {
        if (state == State::Connected)
            state = State::Disconnected;
        if (!aConnectionSpeaks())
            m_recheck.stop();
    }
    setState(state);
}

void TunnelStatus::lookForTunnel()
{
    m_recheck.stop();
    const quint64 killsBefore = m_processes.killsStarted();
    m_processes.checkRunning(this, [this, killsBefore](std::optional<bool> running) {
        // A connection has spoken since, or a kill has ended what ran.
        if (aConnectionSpeaks() || m_processes.killsStarted() != killsBefore)
            return;
        if (running)
            setState(*running ? State::Connected : State::Disconnected);
        // A check that could not be run leaves the state as it was.
        if (m_state == State::Connected)
            m_recheck.start();
    });
}

void TunnelStatus::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}
