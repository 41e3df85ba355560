#include "openvpnruns.h"

#include "helperrun.h"
#include "journaltext.h"
#include "runlaunch.h"
#include "tunnel/openvpnlaunch.h"
#include "tunnel/ovpnconfigcheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <memory>

OpenVpnRuns::OpenVpnRuns(const HelperOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

HelperRun *OpenVpnRuns::start(uid_t uid, const QString &profile, const QString &username, const QString &password,
                              QString *refusal)
{
    if (m_ending) {
        *refusal = QStringLiteral("The VPN helper is shutting down.");
        return nullptr;
    }
    *refusal = OpenVpnLaunch::credentialsRefusal(username, password);
    if (!refusal->isEmpty())
        return nullptr;
    if (profile.trimmed().isEmpty()) {
        *refusal = QStringLiteral("The service has no VPN configuration.");
        return nullptr;
    }
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(profile);
    if (!verdict.refusal.isEmpty()) {
        *refusal = verdict.refusal;
        return nullptr;
    }
    for (const QString &line : verdict.takenOut)
        qInfo().noquote() << "a start for uid" << uid << ":" << journalText(line);
    if (!QFileInfo(m_options.openvpnProgram).isExecutable()) {
        *refusal = QStringLiteral("OpenVPN is not installed on this computer (%1 is missing).").arg(m_options.openvpnProgram);
        return nullptr;
    }

    auto folder = std::make_unique<RunFolder>(m_options.stateFolder);
    if (const QString error = folder->error(); !error.isEmpty()) {
        qWarning().noquote() << "a run for uid" << uid << "cannot start:" << error;
        *refusal = QStringLiteral("The VPN helper cannot store the connection's files: %1.").arg(error);
        return nullptr;
    }

    const QStringList arguments =
        RunLaunch::arguments(*folder, verdict.verbosity, QCoreApplication::applicationFilePath());
    for (HelperRun *earlier : runsOf(uid)) {
        if (earlier->hasStarted())
            earlier->stop();
        else
            drop(earlier, QStringLiteral("A newer start of this user replaced this one."));
    }
    auto *run = new HelperRun(++m_lastId, uid, std::move(folder), m_options.openvpnProgram, arguments,
                              RunLaunch::environment(), this);
    m_runs.append(run);
    m_block.follow(run);
    connect(run, &HelperRun::ended, this, [this, run] { remove(run); });
    // From the event loop: the caller hears every event of the run, even an
    // OpenVPN that fails to start at once.
    m_lookup.resolve(verdict.runnable, run,
                     [this, run, credentials = OpenVpnLaunch::credentialsFileContent(username, password)](
                         const QString &resolved, const QString &problem) { prepare(run, resolved, credentials, problem); });
    return run;
}

void OpenVpnRuns::prepare(HelperRun *run, const QString &profile, const QByteArray &credentials, const QString &problem)
{
    if (!m_runs.contains(run) || run->hasStarted())
        return; // dropped meanwhile
    QString error;
    QString reason = problem;
    // What OpenVPN gets is checked as the profile was: the addresses in the
    // names' places, and the words written again, can make a line longer
    // than OpenVPN reads.
    if (reason.isEmpty())
        reason = OvpnConfigCheck::check(profile).refusal;
    if (reason.isEmpty() && !m_block.block(run->uid(), &error))
        reason = QStringLiteral("The VPN helper cannot block the traffic that would leave outside the VPN: %1.").arg(error);
    if (reason.isEmpty() && !run->writeFiles(profile.toUtf8(), credentials, &error))
        reason = QStringLiteral("The VPN helper cannot store the connection's files: %1.").arg(error);
    if (!reason.isEmpty()) {
        qWarning().noquote() << "run" << run->id() << "for uid" << run->uid() << "cannot start:" << journalText(reason);
        drop(run, reason);
        return;
    }
    startWhenAlone(run);
}

int OpenVpnRuns::stop(uid_t uid, bool keepBlocking)
{
    if (!keepBlocking)
        m_block.unblock(uid);
    int asked = 0;
    for (HelperRun *run : runsOf(uid)) {
        if (!run->hasStarted()) {
            drop(run, QStringLiteral("A stop of this user came before this start could begin."));
            ++asked;
        } else if (!run->isStopping()) {
            run->stop();
            ++asked;
        }
    }
    return asked;
}

bool OpenVpnRuns::unblock(uid_t uid)
{
    const QList<HelperRun *> runs = runsOf(uid);
    // A run on its way down stays no tunnel of the user's.
    if (std::all_of(runs.cbegin(), runs.cend(), [](const HelperRun *run) { return run->isStopping(); }))
        m_block.unblock(uid);
    return m_block.isBlocked(uid);
}

bool OpenVpnRuns::isRunning(uid_t uid) const
{
    return !runsOf(uid).isEmpty();
}

void OpenVpnRuns::stopAll()
{
    m_ending = true;
    for (HelperRun *run : std::as_const(m_runs)) {
        if (run->hasStarted())
            run->stop();
    }
    // A copy: dropping takes the run out of the list.
    for (HelperRun *run : QList<HelperRun *>(m_runs)) {
        if (!run->hasStarted())
            drop(run, QStringLiteral("The VPN helper is shutting down."));
    }
    if (m_runs.isEmpty())
        endAll();
}

QList<HelperRun *> OpenVpnRuns::runsOf(uid_t uid) const
{
    QList<HelperRun *> runs;
    for (HelperRun *run : m_runs) {
        if (run->uid() == uid)
            runs.append(run);
    }
    return runs;
}

void OpenVpnRuns::startWhenAlone(HelperRun *run)
{
    if (!m_runs.contains(run) || run->hasStarted() || !run->hasFiles())
        return;
    for (const HelperRun *other : runsOf(run->uid())) {
        if (other->hasStarted())
            return; // started when that one has ended
    }
    qInfo().noquote() << "run" << run->id() << "for uid" << run->uid() << "starts";
    emit runStarting(run);
    run->start();
}

void OpenVpnRuns::drop(HelperRun *run, const QString &reason)
{
    qInfo().noquote() << "run" << run->id() << "for uid" << run->uid() << "dropped before it started";
    m_runs.removeOne(run);
    run->drop(reason);
    run->deleteLater();
}

void OpenVpnRuns::remove(HelperRun *run)
{
    qInfo().noquote() << "run" << run->id() << "for uid" << run->uid() << "ended";
    m_runs.removeOne(run);
    run->deleteLater();
    for (HelperRun *held : runsOf(run->uid()))
        QTimer::singleShot(0, held, [this, held] { startWhenAlone(held); });
    if (m_runs.isEmpty() && m_ending)
        endAll();
}

// Kept until every OpenVPN has taken its tunnel down, so that nothing leaves
// around a tunnel on its way down.
void OpenVpnRuns::endAll()
{
    m_block.unblockAll();
    emit allEnded();
}
