#pragma once

#include "defaultroutes.h"
#include "defaultroutewatch.h"
#include "sleepwatch.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>

class HelperRun;
class OpenVpnRuns;
class TunnelHealth;

// Heals the tunnels of every run at once instead of leaving them to their
// peer's time-out, by making OpenVPN restart (HelperRun::restart):
//
// - on waking from sleep (SleepWatch), every run whose OpenVPN is running;
// - when the way out of the computer has changed (DefaultRouteWatch, once
//   its route messages have settled), every run whose tunnel is up and
//   whose default routes (DefaultRoutes) differ from those it came up with:
//   what OpenVPN itself changes while it connects is part of that, so its
//   own churn never restarts it, nor does a route taken off and put back;
// - when a tunnel that is up carries no traffic (TunnelHealth), that run.
//
// A run is restarted at most once in HelperRun::restartHoldOffMs, and while
// it is restarting, route changes and silence are not looked at: its next
// connection is made over the routes as they are then.
class TunnelRecovery : public QObject
{
    Q_OBJECT

public:
    explicit TunnelRecovery(OpenVpnRuns &runs, QObject *parent = nullptr);
    ~TunnelRecovery() override;

    // Begins to watch sleep and routes; what cannot be watched is said on the
    // console, and the rest goes on without it.
    void start();

private:
    struct Watched
    {
        std::optional<DefaultRoutes> routesWhenUp;
        std::unique_ptr<TunnelHealth> health;
    };

    void follow(HelperRun *run);
    void onTunnelUp(HelperRun *run);
    void onWokeUp();
    void onRoutesSettled();

    SleepWatch m_sleep;
    DefaultRouteWatch m_routes;
    std::map<HelperRun *, Watched> m_watched; // the runs whose OpenVPN has started, until they end
};
