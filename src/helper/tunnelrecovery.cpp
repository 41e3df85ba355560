/*
 * Turns three kinds of events into restarts of OpenVPN runs. A run gets its entry in m_watched
 * when it starts; tunnelUp fills the entry with the current default routes and a traffic check,
 * tunnelDown empties it, and ended erases it. Waking and settled route changes go through all
 * entries, while silence reaches its run directly from that run's own check.
 */
#include "tunnelrecovery.h"

#include "journaltext.h"
#include "helperrun.h"
#include "openvpnruns.h"
#include "tunnel/helperprotocol.h"
#include "tunnelendpoint.h"
#include "tunnelhealth.h"

#include <QDebug>

TunnelRecovery::TunnelRecovery(OpenVpnRuns &runs, QObject *parent)
    : QObject(parent)
{
    connect(&runs, &OpenVpnRuns::runStarting, this, &TunnelRecovery::follow);
    connect(&m_sleep, &SleepWatch::wokeUp, this, &TunnelRecovery::onWokeUp);
    connect(&m_routes, &DefaultRouteWatch::settled, this, &TunnelRecovery::onRoutesSettled);
}

TunnelRecovery::~TunnelRecovery() = default;

void TunnelRecovery::start()
{
    QString error;
    if (!m_sleep.start(&error))
        qWarning().noquote() << "waking from sleep is not watched (no system bus):" << error;
    if (!m_routes.start(&error))
        qWarning().noquote() << "network changes are not watched:" << error;
}

void TunnelRecovery::follow(HelperRun *run)
{
    // The entry exists before the tunnel is up, so onWokeUp() also reaches a run that is still
    // connecting.
    m_watched.try_emplace(run);
    connect(run, &HelperRun::tunnelUp, this, [this, run] { onTunnelUp(run); });
    connect(run, &HelperRun::tunnelDown, this, [this, run] {
        Watched &watched = m_watched[run];
        watched.health.reset();
        watched.routesWhenUp.reset();
    });
    connect(run, &HelperRun::ended, this, [this, run] { m_watched.erase(run); });
}

void TunnelRecovery::onTunnelUp(HelperRun *run)
{
    Watched &watched = m_watched[run];
    // Read now, after OpenVPN has set its routes for this connection.
    watched.routesWhenUp = DefaultRoutes::read();
    // Each connection gets a new check, because an old one would remember that an earlier gateway
    // had answered.
    watched.health = std::make_unique<TunnelHealth>();
    QString problem;
    const std::optional<TunnelEndpoint> endpoint = TunnelEndpoint::read(run->tunnelPath());
    if (!endpoint || !watched.health->start(*endpoint, &problem)) {
        qInfo().noquote() << "run" << run->id() << "is not checked for traffic:"
                          << (endpoint ? journalText(problem) : QStringLiteral("the hook left no word of its tunnel"));
        // Only the traffic check is dropped; routesWhenUp stays, so route changes can still
        // restart this run.
        watched.health.reset();
        return;
    }
    connect(watched.health.get(), &TunnelHealth::silent, run, [run] {
        qInfo().noquote() << "run" << run->id() << "carries no traffic";
        run->restart(HelperProtocol::Cause::noTraffic);
    });
}

void TunnelRecovery::onWokeUp()
{
    for (const auto &[run, watched] : m_watched)
        run->restart(HelperProtocol::Cause::wake);
}

void TunnelRecovery::onRoutesSettled()
{
    const std::optional<DefaultRoutes> now = DefaultRoutes::read();
    if (!now)
        return;
    for (const auto &[run, watched] : m_watched) {
        // The comparison is with the routes at tunnelUp, not those of the last event. A run whose
        // routes could not be read then is left alone here.
        if (run->isUp() && watched.routesWhenUp && *watched.routesWhenUp != *now)
            run->restart(HelperProtocol::Cause::network);
    }
}
