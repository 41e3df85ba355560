#include "tunnelcontroller.h"

#include "files/privatefile.h"
#include "openvpnprocesses.h"
#include "openvpnrun.h"
#include "ovpnconfigcheck.h"
#include "session/sessionkeys.h"
#include "session/sessionstore.h"

#include <QProcessEnvironment>
#include <QtDebug>

#include <array>

namespace {

struct FailureMarker
{
    QLatin1StringView text;
    QLatin1StringView message;
};

constexpr QLatin1StringView connectedMarker("Initialization Sequence Completed");
constexpr QLatin1StringView maximumConnections("Maximum connection reached. Wait.. or contact support.");

// Tested on every chunk of standard output in this order; each one found
// shows its message and stops the tunnel.
constexpr std::array failureMarkers{
    FailureMarker{QLatin1StringView("ERROR: command failed:"),
                  QLatin1StringView("Failed to connect to VPN. Retry again.")},
    FailureMarker{QLatin1StringView("Attempting to send data packet while data channel offload is in use"),
                  maximumConnections},
    FailureMarker{QLatin1StringView("All ovpn-dco adapters on this system are currently in use or disabled"),
                  maximumConnections},
    FailureMarker{QLatin1StringView("Exiting due to fatal error"),
                  QLatin1StringView("Exiting due to fatal error. Retry again.")},
};

// What the server answers when it refuses the VPN user name or password.
constexpr QLatin1StringView authenticationFailedMarker("AUTH_FAILED");

QString withoutFinalLineFeed(const QString &chunk)
{
    return chunk.endsWith(QLatin1Char('\n')) ? chunk.chopped(1) : chunk;
}

} // namespace

TunnelController::TunnelController(OpenVpnProcesses &processes, SessionStore &session, QObject *parent)
    : QObject(parent)
    , m_processes(processes)
    , m_session(session)
{
}

TunnelController::~TunnelController() = default;

QString TunnelController::writeServerConfig(qint64 serviceId, const QString &ovpnText)
{
    const QString refusal = OvpnConfigCheck::check(ovpnText).refusal;
    if (!refusal.isEmpty())
        return refusal;
    const QString path = m_processes.ovpnFilePath(serviceId);
    const QString problem = path.isEmpty() ? QStringLiteral("there is no private temporary folder")
                                           : writePrivateFile(path, ovpnText.toUtf8());
    if (problem.isEmpty())
        return {};
    qWarning().noquote() << "Could not write the ovpn file of service" << serviceId << ":" << problem;
    return QStringLiteral("Could not save the server's configuration: %1.").arg(problem);
}

void TunnelController::connectVpn(qint64 serviceId, const QString &username, const QString &password)
{
    m_progressText.clear();
    emit progressTextChanged();
    emit startBegun();

    const QString credentialsPath = m_processes.credentialsFilePath();
    const QString problem = credentialsPath.isEmpty()
        ? QStringLiteral("there is no private temporary folder")
        : writePrivateFile(credentialsPath, username.toUtf8() + '\n' + password.toUtf8());
    if (!problem.isEmpty()) {
        failStart(QStringLiteral("could not write the credentials file: %1").arg(problem));
        return;
    }
    launch(serviceId);
}

void TunnelController::launch(qint64 serviceId)
{
    const OpenVpnProcesses::Launch command =
        m_processes.launchFor(m_processes.ovpnFilePath(serviceId), m_processes.credentialsFilePath());
    if (!command.problem.isEmpty()) {
        failStart(command.problem);
        return;
    }

    auto *run = new OpenVpnRun(m_processes.killsStarted());
    m_processHandle = run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UV_DCO_DISABLED"), QStringLiteral("1"));
    run->process.setProcessEnvironment(environment);
    run->process.setWorkingDirectory(command.workingDirectory);

    connect(run, &OpenVpnRun::standardOutput, this, [this, run](const QString &chunk) { onOutput(run, chunk); });
    connect(run, &OpenVpnRun::standardError, this, [this](const QString &chunk) {
        qWarning().noquote() << withoutFinalLineFeed(chunk);
        appendProgress(chunk);
    });
    connect(&run->process, &QProcess::started, this, [this] { appendProgress(QStringLiteral("Connecting to VPN...\n")); });
    connect(&run->process, &QProcess::errorOccurred, this, [this, run](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failStart(run->process.errorString());
    });
    connect(&run->process, &QProcess::finished, this, [this, run] { onRunEnded(run); });
    run->process.start(command.program, command.arguments);
}

void TunnelController::failStart(const QString &problem)
{
    qWarning().noquote() << "Failed to start OpenVPN process:" << problem;
    appendProgress(QStringLiteral("Failed to start OpenVPN process: %1\n").arg(problem));
    m_processes.deleteCredentialsFile();
    emit message(QStringLiteral("Failed to start OpenVPN: %1").arg(problem));
    emit stopped();
    emit runFailed();
}

void TunnelController::onOutput(OpenVpnRun *run, const QString &chunk)
{
    qInfo().noquote() << withoutFinalLineFeed(chunk);
    appendProgress(chunk);

    if (chunk.contains(connectedMarker)) {
        run->up = true;
        emit connected();
        emit messageCleared();
        emit message(QStringLiteral("Connected to VPN."));
    }
    for (const FailureMarker &marker : failureMarkers) {
        if (!chunk.contains(marker.text))
            continue;
        emit message(marker.message);
        const bool ownRunFailed = isLiveOwnRun(run);
        disconnectVpn();
        if (ownRunFailed) {
            run->handled = true;
            emit runFailed();
        }
    }
    if (isLiveOwnRun(run) && chunk.contains(authenticationFailedMarker))
        endOwnRun(run, QStringLiteral("Failed to connect to VPN: the VPN user name or password was refused."));
}

void TunnelController::onRunEnded(OpenVpnRun *run)
{
    if (!isLiveOwnRun(run))
        return;
    endOwnRun(run, run->up ? QStringLiteral("The VPN connection was lost. Tap to connect again.")
                           : QStringLiteral("Failed to connect to VPN: OpenVPN stopped before the tunnel came up."));
}

// The run this controller started last, not yet ended by the client (no
// kill since it began) nor already reported.
bool TunnelController::isLiveOwnRun(const OpenVpnRun *run) const
{
    return run == m_processHandle && !run->handled && run->killsBefore == m_processes.killsStarted();
}

// The client's own current run failed or went down by itself: only its
// process is ended (other OpenVPN processes are left alone), its secret is
// removed and the owner leaves its connecting or connected state.
void TunnelController::endOwnRun(OpenVpnRun *run, const QString &message)
{
    run->handled = true;
    qWarning().noquote() << message;
    appendProgress(QStringLiteral("Disconnected from VPN.\n"));
    OpenVpnProcesses::endStartedProcess(run->process);
    m_processes.deleteCredentialsFile();
    emit this->message(message);
    forgetConnection();
    emit stopped();
    emit runFailed();
}

void TunnelController::disconnectVpn()
{
    if (!killOpenVpn())
        return;
    appendProgress(QStringLiteral("Disconnected from VPN.\n"));
    emit stopped();
    forgetConnection();
    if (m_processHandle)
        m_processHandle->process.terminate();
}

bool TunnelController::killOpenVpn()
{
    return m_processes.killOpenVpn();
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
    emit progressTextChanged();
}
