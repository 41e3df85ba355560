#include "helperrun.h"

#include "tunnel/openvpnmarkers.h"
#include "tunnel/openvpnoutput.h"

#include <QDebug>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>
#include <utility>

namespace {

// OpenVPN takes its routes down within a second or two of SIGTERM.
constexpr int lingerMs = 5000;

// The device named by OpenVPN's own message "TUN/TAP device tun0 opened"
// (at every verbosity), read as the line's whole message like the markers:
// words of a peer never start a message. Empty for any other line.
QString openedDevice(const QString &line)
{
    static const QRegularExpression opened(QStringLiteral("^TUN/TAP device (\\S+) opened$"));
    const QRegularExpressionMatch match = opened.match(OpenVpnOutput::messageOf(line));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

HelperRun::HelperRun(int id, uid_t uid, std::unique_ptr<RunFolder> folder, const QString &program,
                     const QStringList &arguments, const QProcessEnvironment &environment, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_uid(uid)
    , m_folder(std::move(folder))
    , m_program(program)
    , m_arguments(arguments)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setWorkingDirectory(m_folder->path());
    // OpenVPN never outlives the helper, even when the helper is killed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &HelperRun::relayOutput);
    connect(&m_process, &QProcess::finished, this, &HelperRun::finish);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            emit output(QStringLiteral("The helper could not start OpenVPN: %1").arg(m_process.errorString()));
            finish();
        }
    });
    m_killTimer.setSingleShot(true);
    m_killTimer.setInterval(lingerMs);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        qWarning().noquote() << "run" << m_id << "lingers after SIGTERM: killed";
        m_process.kill();
    });
}

HelperRun::~HelperRun()
{
    // Only reached before the end when the helper itself goes: no OpenVPN stays.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool HelperRun::writeFiles(const QByteArray &profile, const QByteArray &credentials, QString *error)
{
    m_hasFiles = m_folder && m_folder->write(profile, credentials, error);
    return m_hasFiles;
}

void HelperRun::start()
{
    if (m_started)
        return;
    m_started = true;
    emit starting();
    m_process.start(m_program, m_arguments);
}

void HelperRun::drop(const QString &reason)
{
    if (m_started)
        return;
    m_folder.reset();
    emit dropped(reason);
}

void HelperRun::stop()
{
    if (!m_started || m_stopping || m_ended)
        return;
    m_stopping = true;
    m_process.terminate();
    m_killTimer.start();
}

void HelperRun::restart(QLatin1StringView cause)
{
    if (m_stopping || m_process.state() != QProcess::Running
        || (m_lastRestart.isValid() && m_lastRestart.elapsed() < restartHoldOffMs))
        return;
    m_lastRestart.start();
    qInfo().noquote() << "run" << m_id << "for uid" << m_uid << "restarts:" << cause;
    emit recovering(cause);
    ::kill(pid_t(m_process.processId()), SIGUSR1);
}

// Whole lines, cut at OpenVPN's longest line, so that each fits one protocol message.
void HelperRun::relayOutput()
{
    for (const QString &line : m_lines.take(m_process.readAllStandardOutput()))
        relay(line);
}

void HelperRun::relay(const QString &line)
{
    if (m_withheld)
        return;
    emit output(line);
    followTunnel(line);
}

// A whole line of this run's own output, read by the client's rules.
void HelperRun::followTunnel(const QString &line)
{
    if (const QString device = openedDevice(line); !device.isEmpty()) {
        emit deviceOpened(device);
        return;
    }
    switch (OpenVpnMarkers::find(line).kind) {
    case OpenVpnMarkers::Finding::Kind::LoggingChanged:
        // Ended here, not left to a client that may not be listening; what
        // OpenVPN prints until it has gone may carry the connection's keys.
        m_withheld = true;
        qWarning().noquote() << "run" << m_id << "for uid" << m_uid
                             << "ends: its server changed what OpenVPN logs; its output is withheld";
        stop();
        break;
    case OpenVpnMarkers::Finding::Kind::Connected:
        m_up = true;
        emit tunnelUp();
        break;
    case OpenVpnMarkers::Finding::Kind::Restarting:
        if (std::exchange(m_up, false))
            emit tunnelDown();
        break;
    default:
        break;
    }
}

void HelperRun::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    m_killTimer.stop();
    relayOutput();
    if (const QString rest = m_lines.rest(); !rest.isEmpty() && !m_withheld)
        emit output(rest);
    if (std::exchange(m_up, false))
        emit tunnelDown();
    m_folder.reset(); // the credentials go before anyone hears of the end
    emit ended();
}
