#include "helperrun.h"

#include <QDebug>

#include <csignal>
#include <sys/prctl.h>

namespace {

// OpenVPN takes its routes down within a second or two of SIGTERM.
constexpr int lingerMs = 5000;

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

// Whole lines, cut at OpenVPN's longest line, so that each fits one protocol message.
void HelperRun::relayOutput()
{
    for (const QString &line : m_lines.take(m_process.readAllStandardOutput()))
        emit output(line);
}

void HelperRun::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    m_killTimer.stop();
    relayOutput();
    if (const QString rest = m_lines.rest(); !rest.isEmpty())
        emit output(rest);
    m_folder.reset(); // the credentials go before anyone hears of the end
    emit ended();
}
