#pragma once

#include "helperlistener.h"
#include "helperoptions.h"
#include "openvpnruns.h"
#include "shutdownsignal.h"
#include "tunnelrecovery.h"

// The service: the socket, the runs, their recovery after sleep, network
// changes and silence, and the clean end on SIGTERM (the socket goes, every
// OpenVPN is ended and its files removed, the block of traffic outside the
// tunnel is lifted, then the helper exits); the same end, with a failure,
// when its socket can take no connections any more.
class HelperService
{
public:
    explicit HelperService(const HelperOptions &options);

    // Prepares the state folder, deletes the rules an earlier helper left
    // (no tunnel is meant to be up yet), watches for what recovery needs
    // and listens; false with `error` set when the service cannot work.
    bool start(const QString &socketPath, QString *error);

private:
    // Ends every run, then exits with `exitCode`.
    void shutDown(int exitCode);

    OpenVpnRuns m_runs;
    TunnelRecovery m_recovery;
    HelperListener m_listener;
    ShutdownSignal m_shutdownSignal;
    const QString m_stateFolder;
};
