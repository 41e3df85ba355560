/*
 * Runs the ping program as a child process and turns the lines it prints into events. start()
 * launches it, and output on either channel goes through readLines and the platform's parser to
 * deliver, which emits the events that count. When the process ends, onProcessFinished drains both
 * channels before it emits finished. Two flags gate this path: m_stopped silences the run for
 * good, and m_summarised drops whatever follows a summary.
 */
#include "pingrun.h"

#ifdef Q_OS_WIN
#include "windowspingoutput.h"
#endif

#include <QtGlobal>

QStringList PingRun::arguments(const QString &address)
{
#ifdef Q_OS_WIN
    // -w counts in milliseconds here, while -W in the other branch counts in seconds, so 2000 and
    // 2 are the same time-out.
    return {QStringLiteral("-w"), QStringLiteral("2000"), QStringLiteral("-i"), QStringLiteral("255"),
            QStringLiteral("-4"), QStringLiteral("-n"), QStringLiteral("2"), address};
#else
    // -O reports each lost request as "no answer yet for icmp_seq=N"; after
    // "--" the server's address is never read as an option.
    return {QStringLiteral("-4"), QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("2"),
            QStringLiteral("-W"), QStringLiteral("2"), QStringLiteral("-t"), QStringLiteral("255"),
            QStringLiteral("-O"), QStringLiteral("--"), address};
#endif
}

namespace {

std::optional<PingEvent> parseLine(const QString &line)
{
#ifdef Q_OS_WIN
    return parseWindowsPingLine(line);
#else
    return parseIputilsLine(line);
#endif
}

} // namespace

PingRun::PingRun(const QString &program, const QString &address, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_address(address)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { readLines(QProcess::StandardOutput, false); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { readLines(QProcess::StandardError, false); });
    connect(&m_process, &QProcess::finished, this, &PingRun::onProcessFinished);
    // QProcess emits no finished signal for a program that never started, so that case ends the
    // run here; after a crash its finished signal still comes and onProcessFinished handles it.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !m_stopped)
            emit finished();
    });
}

PingRun::~PingRun()
{
    // The program's end is not reported any more; reap it here so that no
    // process is left behind.
    m_stopped = true;
    // Disconnected before the kill, because waitForFinished can emit signals that would call back
    // into an object being destroyed.
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void PingRun::start()
{
    m_process.start(m_program, arguments(m_address));
}

void PingRun::stop()
{
    m_stopped = true;
    if (m_process.state() != QProcess::NotRunning)
        m_process.kill();
}

void PingRun::readLines(QProcess::ProcessChannel channel, bool toEnd)
{
    m_process.setReadChannel(channel);
    // m_stopped is checked for each line, as a receiver of the event may call stop() while more
    // lines are waiting.
    while (!m_stopped && m_process.canReadLine())
        deliver(parseLine(QString::fromLocal8Bit(m_process.readLine())));
    // A last line without a line break counts once the program has ended.
    if (toEnd && !m_stopped && m_process.bytesAvailable() > 0)
        deliver(parseLine(QString::fromLocal8Bit(m_process.readAll())));
}

void PingRun::deliver(const std::optional<PingEvent> &event)
{
    if (!event || m_stopped || m_summarised)
        return;
    if (event->kind == PingEvent::Kind::Summary)
        m_summarised = true;
    emit this->event(*event);
}

void PingRun::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_stopped)
        return;
    // Standard error goes first: an error line left there would be dropped once a summary from
    // standard output had been delivered.
    readLines(QProcess::StandardError, true);
    readLines(QProcess::StandardOutput, true);
    // A run that failed without printing its counts still gets a summary: exit code 2 and no
    // summary line adds one here, exit code 1 after a printed summary does not.
    if (!m_summarised && (exitCode != 0 || status == QProcess::CrashExit))
        deliver(PingEvent{PingEvent::Kind::Summary});
    if (!m_stopped)
        emit finished();
}
