#pragma once

#include "helperlistener.h"
#include "helperoptions.h"
#include "openvpnruns.h"
#include "shutdownsignal.h"
#include "tunnelrecovery.h"

// The service: the socket, the runs, their recovery after sleep, network
// changes and silence, and the clean end on SIGTERM (the socket goes, every
// OpenVPN is ended and its files removed, then the helper exits).
class HelperService
{
public:
    explicit HelperService(const HelperOptions &options);

    // Prepares the state folder, watches for what recovery needs and
    // listens; false with `error` set when the service cannot work.
    bool start(const QString &socketPath, QString *error);

private:
    void shutDown();

    OpenVpnRuns m_runs;
    TunnelRecovery m_recovery;
    HelperListener m_listener;
    ShutdownSignal m_shutdownSignal;
    const QString m_stateFolder;
};
