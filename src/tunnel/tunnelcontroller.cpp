#include "tunnelcontroller.h"

#include "files/privatefile.h"
#include "helperprotocol.h"
#include "openvpnlaunch.h"
#include "openvpnmarkers.h"
#include "openvpnprocesses.h"
#include "openvpnrun.h"
#include "ovpnconfigcheck.h"
#include "session/sessionkeys.h"
#include "session/sessionstore.h"

#include <QtDebug>

namespace {

constexpr QLatin1StringView lostMessage("The VPN connection was lost. Tap to connect again.");

// How much of the progress text is kept.
constexpr qsizetype progressTextLimit = 64 * 1024;

} // namespace

TunnelController::TunnelController(OpenVpnProcesses &processes, SessionStore &session, QObject *parent)
    : QObject(parent)
    , m_processes(processes)
    , m_session(session)
{
    m_restartLimit.setSingleShot(true);
    m_restartLimit.setTimerType(Qt::PreciseTimer); // a minute, not 5 % less
    m_restartLimit.setInterval(restartLimitMs);
    connect(&m_restartLimit, &QTimer::timeout, this, &TunnelController::giveUpRestart);
}

TunnelController::~TunnelController() = default;

QString TunnelController::writeServerConfig(qint64 serviceId, const QString &ovpnText)
{
    m_serverConfig.reset();
    const QString path = m_processes.ovpnFilePath(serviceId);
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(ovpnText);
    QString problem = verdict.refusal;
    if (problem.isEmpty()) {
        for (const QString &line : verdict.takenOut)
            qInfo().noquote() << line;
        // Replaces the earlier file whole, so that a client killed meanwhile
        // leaves the one or the other.
        const QString failure = path.isEmpty() ? QStringLiteral("there is no private temporary folder")
                                               : writePrivateFile(path, verdict.runnable.toUtf8());
        if (failure.isEmpty()) {
            m_serverConfig = ServerConfig{serviceId, verdict.runnable, verdict.verbosity};
            return {};
        }
        qWarning().noquote() << "Could not write the ovpn file of service" << serviceId << ":" << failure;
        problem = QStringLiteral("Could not save the server's configuration: %1.").arg(failure);
    }
    // An earlier answer's file must never be run in place of this one.
    if (!path.isEmpty())
        removePrivateFile(path);
    return problem;
}

void TunnelController::discardServerConfig()
{
    if (!m_serverConfig)
        return;
    const QString path = m_processes.ovpnFilePath(m_serverConfig->serviceId);
    if (!path.isEmpty())
        removePrivateFile(path);
    m_serverConfig.reset();
}

void TunnelController::connectVpn(qint64 serviceId, const QString &username, const QString &password)
{
    m_progressText.clear();
    emit progressTextChanged();
    m_restartLimit.stop();
    m_blockKept = false;
    emit startBegun();

    if (!m_serverConfig || m_serverConfig->serviceId != serviceId) {
        refuseStart(QStringLiteral("The server's configuration has not been loaded. Open the service again."));
        return;
    }
    if (const QString refusal = OpenVpnLaunch::credentialsRefusal(username, password); !refusal.isEmpty()) {
        refuseStart(refusal);
        return;
    }

    auto *run = new OpenVpnRun(m_processes, m_processes.killsStarted());
    m_processHandle = run;
    connect(run, &OpenVpnRun::outputLine, this, [this, run](const QString &line) { onOutputLine(run, line); });
    connect(run, &OpenVpnRun::errorLine, this, [this, run](const QString &line) {
        if (run->withheld)
            return;
        qWarning().noquote() << line;
        appendProgress(line + u'\n');
    });
    connect(run, &OpenVpnRun::started, this, [this] { appendProgress(QStringLiteral("Connecting to VPN...\n")); });
    connect(run, &OpenVpnRun::failedToStart, this, [this, run](const QString &problem) {
        if (run == m_processHandle)
            failStart(problem);
    });
    connect(run, &OpenVpnRun::recovering, this, [this, run](const QString &cause) { onRecovering(run, cause); });
    connect(run, &OpenVpnRun::ended, this, [this, run] { onRunEnded(run); });
    run->start({m_processes.ovpnFilePath(serviceId), m_serverConfig->text, m_serverConfig->verbosity, username,
                password});
}

// A start that never reached OpenVPN: the user learns why, and the owner
// leaves its connecting state.
void TunnelController::refuseStart(const QString &message)
{
    qWarning().noquote() << "Failed to start OpenVPN process:" << message;
    appendProgress(QStringLiteral("Failed to start OpenVPN process: %1\n").arg(message));
    m_processes.deleteCredentialsFile();
    // A block an earlier lost tunnel left would keep the user off the network
    // with no tunnel coming.
    unblock();
    emit this->message(message);
    emit stopped();
    emit runFailed();
}

void TunnelController::failStart(const QString &problem)
{
    refuseStart(QStringLiteral("Failed to start OpenVPN: %1").arg(problem));
}

void TunnelController::onOutputLine(OpenVpnRun *run, const QString &line)
{
    if (run->withheld)
        return;
    const OpenVpnMarkers::Finding finding = OpenVpnMarkers::find(line);
    // This line is OpenVPN's own note; what follows it may print keys.
    if (finding.kind == OpenVpnMarkers::Finding::Kind::LoggingChanged)
        run->withheld = true;
    qInfo().noquote() << line;
    appendProgress(line + u'\n');
    // An earlier run's words no longer speak for the tunnel.
    if (run != m_processHandle)
        return;

    switch (finding.kind) {
    case OpenVpnMarkers::Finding::Kind::None:
        break;
    case OpenVpnMarkers::Finding::Kind::Connected:
        // A run the client has stopped, or whose failure was reported, no
        // longer makes the tunnel connected.
        if (isLiveOwnRun(run)) {
            run->up = true;
            m_restartLimit.stop();
            emit connected();
            emit messageCleared();
            emit message(QStringLiteral("Connected to VPN."));
        }
        break;
    case OpenVpnMarkers::Finding::Kind::Restarting:
        // Further failed attempts of the same restart count from its first
        // line; a restart before the tunnel was ever up is an ordinary start
        // going on.
        if (isLiveOwnRun(run) && run->up && !m_restartLimit.isActive()) {
            m_restartLimit.start();
            emit restarting();
        }
        break;
    case OpenVpnMarkers::Finding::Kind::Failed: {
        emit message(QString(finding.message));
        const bool ownRunFailed = isLiveOwnRun(run);
        disconnectVpn();
        if (ownRunFailed) {
            run->handled = true;
            emit runFailed();
        }
        break;
    }
    case OpenVpnMarkers::Finding::Kind::CredentialsRefused:
        if (isLiveOwnRun(run))
            endOwnRun(run, QStringLiteral("Failed to connect to VPN: the VPN user name or password was refused."));
        break;
    case OpenVpnMarkers::Finding::Kind::LoggingChanged:
        if (isLiveOwnRun(run))
            endOwnRun(run, QString(finding.message));
        break;
    }
}

// The helper tells why it makes the tunnel restart; the restart itself shows
// by OpenVPN's own line.
void TunnelController::onRecovering(OpenVpnRun *run, const QString &cause)
{
    if (!isLiveOwnRun(run))
        return;
    qInfo().noquote() << "The helper restarts the VPN tunnel:" << cause;
    appendProgress(QStringLiteral("Restarting (%1).\n").arg(cause));
    if (cause == HelperProtocol::Cause::noTraffic)
        emit message(QString::fromLatin1(noTrafficMessage));
}

void TunnelController::giveUpRestart()
{
    if (m_processHandle && isLiveOwnRun(m_processHandle))
        endOwnRun(m_processHandle, lostMessage, HelperProtocol::AfterStop::KeepBlocking);
}

void TunnelController::onRunEnded(OpenVpnRun *run)
{
    if (!isLiveOwnRun(run))
        return;
    if (run->up)
        endOwnRun(run, lostMessage, HelperProtocol::AfterStop::KeepBlocking);
    else
        endOwnRun(run, QStringLiteral("Failed to connect to VPN: OpenVPN stopped before the tunnel came up."));
}

// The run this controller started last, not yet ended by the client (no
// kill since it began) nor already reported.
bool TunnelController::isLiveOwnRun(const OpenVpnRun *run) const
{
    return run == m_processHandle && !run->handled && run->killsBefore == m_processes.killsStarted();
}

// The client's own current run failed or went down by itself: only that run
// is ended (other OpenVPN runs are left alone), its secret is removed and the
// owner leaves its connecting or connected state.
void TunnelController::endOwnRun(OpenVpnRun *run, const QString &message, HelperProtocol::AfterStop after)
{
    run->handled = true;
    m_restartLimit.stop();
    qWarning().noquote() << message;
    appendProgress(QStringLiteral("Disconnected from VPN.\n"));
    run->end(after);
    m_blockKept = after == HelperProtocol::AfterStop::KeepBlocking;
    m_processes.deleteCredentialsFile();
    emit this->message(message);
    forgetConnection();
    emit stopped();
    emit runFailed();
}

void TunnelController::disconnectVpn(HelperProtocol::AfterStop after)
{
    if (!m_processes.killOpenVpn(after))
        return;
    m_restartLimit.stop();
    m_blockKept = after == HelperProtocol::AfterStop::KeepBlocking;
    appendProgress(QStringLiteral("Disconnected from VPN.\n"));
    emit stopped();
    forgetConnection();
    if (m_processHandle)
        m_processHandle->end(after);
}

bool TunnelController::killOpenVpn()
{
    return m_processes.killOpenVpn();
}

void TunnelController::end()
{
    if (m_blockKept)
        unblock();
}

void TunnelController::unblock()
{
    m_blockKept = false;
    m_processes.unblock();
}

void TunnelController::isVpnConnected(QObject *receiver, const std::function<void(std::optional<bool>)> &done) const
{
    m_processes.checkRunning(receiver, done);
}

// Removes `isconnected` once the store is available; the caller does not wait.
void TunnelController::forgetConnection()
{
    m_session.obtain(this, [](SessionStore &store) { store.remove(SessionKey::isConnected); });
}

void TunnelController::appendProgress(const QString &text)
{
    m_progressText += text;
    if (m_progressText.size() > progressTextLimit) {
        // Whole lines go, the oldest first.
        const qsizetype cut = m_progressText.indexOf(u'\n', m_progressText.size() - progressTextLimit);
        m_progressText.remove(0, cut < 0 ? m_progressText.size() - progressTextLimit : cut + 1);
    }
    emit progressTextChanged();
}
