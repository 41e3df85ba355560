#include "tunnelcontroller.h"

#include "app/privatefile.h"
#include "openvpnprocesses.h"
#include "openvpnrun.h"
#include "ovpnconfigcheck.h"
#include "session/sessionkeys.h"
#include "session/sessionstore.h"
#include "ui/messagebar.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QtDebug>

#include <array>

namespace {

// Every kill that any part of the client started: a run that ends after a
// kill that came later than its start was ended by the client, not by itself.
quint64 killsStarted = 0;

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

void deleteCredentialsFile()
{
    const QString path = OpenVpnProcesses::credentialsFilePath();
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

TunnelController::TunnelController(SessionStore *session, MessageBar *messageBar, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_messageBar(messageBar)
{
}

TunnelController::~TunnelController() = default;

QString TunnelController::writeServerConfig(qint64 serviceId, const QString &ovpnText)
{
    const QString refusal = OvpnConfigCheck::refusal(ovpnText);
    if (!refusal.isEmpty())
        return refusal;
    const QString path = OpenVpnProcesses::ovpnFilePath(serviceId);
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

    const QString credentialsPath = OpenVpnProcesses::credentialsFilePath();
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
        OpenVpnProcesses::launchFor(OpenVpnProcesses::ovpnFilePath(serviceId), OpenVpnProcesses::credentialsFilePath());
    if (!command.problem.isEmpty()) {
        failStart(command.problem);
        return;
    }

    auto *run = new OpenVpnRun(killsStarted);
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
    deleteCredentialsFile();
    if (m_messageBar)
        m_messageBar->show(QStringLiteral("Failed to start OpenVPN: %1").arg(problem));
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
        if (m_messageBar) {
            m_messageBar->clear();
            m_messageBar->show(QStringLiteral("Connected to VPN."));
        }
    }
    for (const FailureMarker &marker : failureMarkers) {
        if (!chunk.contains(marker.text))
            continue;
        if (m_messageBar)
            m_messageBar->show(marker.message);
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
    return run == m_processHandle && !run->handled && run->killsBefore == killsStarted;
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
    deleteCredentialsFile();
    if (m_messageBar)
        m_messageBar->show(message);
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
    QString problem;
    const bool started = OpenVpnProcesses::startKillingAll(&problem);
    if (started)
        ++killsStarted;
    else
        qWarning().noquote() << "Could not stop OpenVPN:" << problem;
    // The secret goes in any case: no tunnel start needs it any more.
    deleteCredentialsFile();
    return started;
}

void TunnelController::isVpnConnected(QObject *receiver, const std::function<void(std::optional<bool>)> &done) const
{
    OpenVpnProcesses::checkRunning(receiver, done);
}

// Removes `isconnected` once the store is available; the caller does not wait.
void TunnelController::forgetConnection()
{
    m_session->obtain(this, [](SessionStore &store) { store.remove(QString::fromLatin1(SessionKey::isConnected)); });
}

void TunnelController::appendProgress(const QString &text)
{
    m_progressText += text;
    emit progressTextChanged();
}
