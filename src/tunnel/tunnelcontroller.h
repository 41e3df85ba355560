#pragma once

#include "helperprotocol.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class OpenVpnProcesses;
class OpenVpnRun;
class SessionStore;

// The one part of the client that deals with OpenVPN. It checks and writes
// the server's ovpn file, starts OpenVPN with it and the service's
// credentials (through the privileged helper, or as a child process), watches
// the lines of the current run's output for the markers that say whether the
// tunnel came up, restarts or failed, and stops tunnels by ending the user's
// OpenVPN runs.
//
// Its owner (the connection of one connection screen) is the only receiver
// of its notifications and passes the messages it sends on to the window.
// Stopping a tunnel never waits for OpenVPN to end, and OpenVPN outlives the
// controller and the client.
class TunnelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)

public:
    // How long a tunnel that was up may take to come back from a restart
    // before it counts as lost.
    static constexpr int restartLimitMs = 60 * 1000;
    static constexpr char noTrafficMessage[] = "No traffic through the VPN. Reconnecting...";

    // `processes` and `session` must outlive the controller.
    TunnelController(OpenVpnProcesses &processes, SessionStore &session, QObject *parent = nullptr);
    ~TunnelController() override;

    // Writes the ovpn file of the service, owner-only, after checking it
    // (OvpnConfigCheck), in place of the service's earlier file; that one is
    // removed when the check refuses the text or it cannot be written. The
    // file holds what OpenVPN is to get, without the lines the check took
    // out (each named on the console). Empty on success, else a sentence for
    // the user.
    QString writeServerConfig(qint64 serviceId, const QString &ovpnText);

    // Forgets the configuration written so far and deletes its file: a load
    // of the service has begun, and only what it writes may be run.
    void discardServerConfig();

    // Starts a tunnel run with the configuration that writeServerConfig wrote
    // for the service since the last discard: *start begun* at once, then the
    // launch. Refused, with a message, when there is no such configuration or
    // the credentials cannot be handed to OpenVPN. Does not end an earlier run.
    void connectVpn(qint64 serviceId, const QString &username, const QString &password);

    // The connection screen's stop: ends the user's OpenVPN runs, tells the
    // owner *stopped*, removes `isconnected` and ends the run this controller
    // started last. The helper's block of traffic outside the tunnel goes
    // with it unless `after` keeps it for a start that follows (a server
    // switch); end() lifts a block so kept when no start came.
    void disconnectVpn(HelperProtocol::AfterStop after = HelperProtocol::AfterStop::Unblock);

    // The owner goes: a block of traffic outside the tunnel that this
    // controller left without a run (a lost tunnel, a switch's wait) is lifted.
    void end();

    // Starts ending the user's OpenVPN runs (not only the client's), without
    // waiting for them, and deletes the credentials file. False when the kill
    // command could not be started (the reason is on the console).
    bool killOpenVpn();

    // Asks the helper to lift the user's block of traffic outside the tunnel
    // unless a run of the user goes on: for an owner that finds no tunnel
    // and shows none, when a lost one may have left its block (also in an
    // earlier client).
    void unblock();

    // Hands `done` whether one of the user's OpenVPN runs goes on, whoever
    // started it; nullopt when the check could not be run.
    void isVpnConnected(QObject *receiver, const std::function<void(std::optional<bool>)> &done) const;

    // What happened to the runs since the last start: the launch, every line
    // of output and the stops, the latest 64 KiB of it. Shown by no screen;
    // kept for diagnosis.
    QString progressText() const { return m_progressText; }

signals:
    // A tunnel start has begun: the owner shows that it is connecting.
    void startBegun();
    // OpenVPN reports the tunnel up: at the first start, and again each
    // time it is back from a restart.
    void connected();
    // The tunnel was up and OpenVPN restarts it (after a lost peer, or
    // because the helper made it restart on waking, a changed network or
    // no traffic): the owner shows that it is connecting while the tunnel
    // still counts as up. *connected* follows when it is back; when it is not
    // back within restartLimitMs the run is ended as lost (*runFailed*).
    void restarting();
    // A stop or a failed run: the owner is no longer connecting.
    void stopped();
    // The run this controller started last failed or went down without the
    // client's stop: its start failed, OpenVPN printed a failure line or
    // AUTH_FAILED, it ended by itself, before or after the tunnel came up, or
    // a restart did not come back in time. A tunnel that was up and is lost
    // (its OpenVPN ended by itself, or its restart did not come back in
    // time) leaves the helper's block of traffic outside the tunnel in place
    // (the user did not stop it, and a tap connects again); every other
    // failure lifts it.
    // The user has been told; the owner leaves its connecting and connected
    // state (it follows *stopped*, or a stop's *stopped*).
    void runFailed();
    void progressTextChanged();
    // A message for the user, shown for the usual 4 seconds.
    void message(const QString &text);
    // The message on screen is to go (before "Connected to VPN." replaces it).
    void messageCleared();

private:
    struct ServerConfig
    {
        qint64 serviceId = 0;
        QString text;
        int verbosity = 1;
    };

    void refuseStart(const QString &message);
    void failStart(const QString &problem);
    void onOutputLine(OpenVpnRun *run, const QString &line);
    void onRecovering(OpenVpnRun *run, const QString &cause);
    void onRunEnded(OpenVpnRun *run);
    void giveUpRestart();
    void endOwnRun(OpenVpnRun *run, const QString &message,
                   HelperProtocol::AfterStop after = HelperProtocol::AfterStop::Unblock);
    bool isLiveOwnRun(const OpenVpnRun *run) const;
    void forgetConnection();
    void appendProgress(const QString &text);

    OpenVpnProcesses &m_processes;
    SessionStore &m_session;
    // What writeServerConfig wrote since the last discard.
    std::optional<ServerConfig> m_serverConfig;
    // The run started last (the current run); kept after a stop.
    QPointer<OpenVpnRun> m_processHandle;
    // Runs from the current run's restart until it is back, ended or stopped.
    QTimer m_restartLimit;
    QString m_progressText;
    // The last stop kept the helper's block for a start that has not come yet.
    bool m_blockKept = false;
};
