/*
 * Takes a user's start from its checks to a running OpenVPN. What start can judge by itself it
 * refuses at once; after that the run is in m_runs, and name lookup, prepare, the traffic block,
 * the files and startWhenAlone follow one another through callbacks. A run can be dropped between
 * these steps, so the later ones first look whether it is still listed and not started. It leaves
 * the list through drop before its start or through remove after it, and both then see whether the
 * user's block should expire.
 */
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
    , m_block(options.keptBlockSeconds)
    , m_lookup(options.lookupDeadline)
{
    connect(&m_block, &TrafficBlock::ended, this, &OpenVpnRuns::allEnded);
}

void OpenVpnRuns::removeLeftTable()
{
    m_block.removeLeftTable();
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

    // Made before the user's earlier runs are touched: a start refused up to here leaves a tunnel
    // that is up alone.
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
    // After the loop above, because dropping the user's last waiting run may have set the block to
    // expire, and the new run needs it.
    m_block.cancelExpiry(uid);
    m_block.follow(run);
    connect(run, &HelperRun::ended, this, [this, run] { remove(run); });
    // From the event loop: the caller hears every event of the run, even an
    // OpenVPN that fails to start at once.
    m_lookup.resolve(uid, verdict.runnable, run,
                     [this, run, credentials = OpenVpnLaunch::credentialsFileContent(username, password)](
                         const QString &resolved, const QString &problem) { prepare(run, resolved, credentials, problem); });
    return run;
}

void OpenVpnRuns::prepare(HelperRun *run, const QString &profile, const QByteArray &credentials, const QString &problem)
{
    // The list compares pointers without following them, so it is asked first: hasStarted may be
    // called only on a run that is still listed.
    if (!m_runs.contains(run) || run->hasStarted())
        return; // dropped meanwhile
    // What OpenVPN gets is checked as the profile was: the addresses in the
    // names' places, and the words written again, can make a line longer
    // than OpenVPN reads.
    const QString reason = problem.isEmpty() ? OvpnConfigCheck::check(profile).refusal : problem;
    if (!reason.isEmpty()) {
        refuse(run, reason);
        return;
    }
    // The files are written, and OpenVPN starts, once the block is in place.
    m_block.block(run->uid(), run, [this, run, profile, credentials](const QString &blockError) {
        if (!m_runs.contains(run) || run->hasStarted())
            return; // dropped meanwhile
        QString fileError;
        if (!blockError.isEmpty())
            refuse(run, QStringLiteral("The VPN helper cannot block the traffic that would leave outside the VPN: %1.")
                            .arg(blockError));
        else if (!run->writeFiles(profile.toUtf8(), credentials, &fileError))
            refuse(run, QStringLiteral("The VPN helper cannot store the connection's files: %1.").arg(fileError));
        else
            startWhenAlone(run);
    });
}

void OpenVpnRuns::refuse(HelperRun *run, const QString &reason)
{
    // Only the journal's copy is escaped; the user gets the sentence as it is.
    qWarning().noquote() << "run" << run->id() << "for uid" << run->uid() << "cannot start:" << journalText(reason);
    drop(run, reason);
}

// Returns how many runs this call dropped or asked to end. With one OpenVPN already stopping and a
// newer run waiting, the first call gives 1 and a second gives 0.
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
    // Covers what drop does not: started runs that are now stopping, and a user without runs.
    expireKeptBlock(uid);
    return asked;
}

// Returns whether a block is left: the user's own, or for uid 0 that of any user. A user whose run
// goes on keeps the block.
bool OpenVpnRuns::unblock(uid_t uid)
{
    if (uid != 0) {
        if (!goesOn(uid))
            m_block.unblock(uid);
        return m_block.isBlocked(uid);
    }
    for (const uid_t user : m_block.blockedUsers()) {
        if (!goesOn(user)) {
            qInfo().noquote() << "root lifts the block of uid" << user;
            m_block.unblock(user);
        }
    }
    return !m_block.blockedUsers().isEmpty();
}

bool OpenVpnRuns::isRunning(uid_t uid) const
{
    // True as well for a run that still waits to start or is on its way down.
    return !runsOf(uid).isEmpty();
}

void OpenVpnRuns::stopAll()
{
    // Set first: from here on start refuses, and the remove that empties the list calls endAll.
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
    // Dropping does not lead to endAll, so with no OpenVPN left to wait for it is called here.
    if (m_runs.isEmpty())
        endAll();
}

// True with at least one run that is not stopping, a waiting one included; all_of holds for an
// empty list, so a user without runs gives false.
bool OpenVpnRuns::goesOn(uid_t uid) const
{
    const QList<HelperRun *> runs = runsOf(uid);
    // A run on its way down stays no tunnel of the user's.
    return !std::all_of(runs.cbegin(), runs.cend(), [](const HelperRun *run) { return run->isStopping(); });
}

void OpenVpnRuns::expireKeptBlock(uid_t uid)
{
    if (!goesOn(uid))
        m_block.expireUnlessStarted(uid);
}

// A list of its own, so that callers can drop runs while they go through it.
QList<HelperRun *> OpenVpnRuns::runsOf(uid_t uid) const
{
    QList<HelperRun *> runs;
    for (HelperRun *run : m_runs) {
        if (run->uid() == uid)
            runs.append(run);
    }
    return runs;
}

// Tried when the files are written and again after an earlier run has ended; whichever comes last
// starts the run. If the old OpenVPN ends during the name lookup, hasFiles is still false and the
// callback in prepare starts the run later.
void OpenVpnRuns::startWhenAlone(HelperRun *run)
{
    if (!m_runs.contains(run) || run->hasStarted() || !run->hasFiles())
        return;
    for (const HelperRun *other : runsOf(run->uid())) {
        if (other->hasStarted())
            return; // started when that one has ended
    }
    qInfo().noquote() << "run" << run->id() << "for uid" << run->uid() << "starts";
    // Comes before start, so that a receiver can connect to the run in time for its first signals.
    emit runStarting(run);
    run->start();
}

void OpenVpnRuns::drop(HelperRun *run, const QString &reason)
{
    qInfo().noquote() << "run" << run->id() << "for uid" << run->uid() << "dropped before it started";
    // The lookup is cancelled and the run unlisted before `dropped` is emitted, so whoever hears
    // it finds the run gone. Deletion waits for the event loop, which is why uid can still be read
    // below.
    m_lookup.cancel(run);
    m_runs.removeOne(run);
    run->drop(reason);
    run->deleteLater();
    expireKeptBlock(run->uid());
}

void OpenVpnRuns::remove(HelperRun *run)
{
    qInfo().noquote() << "run" << run->id() << "for uid" << run->uid() << "ended";
    m_runs.removeOne(run);
    run->deleteLater();
    // With the held run as the timer's context, no call is made if it is deleted before its turn.
    for (HelperRun *held : runsOf(run->uid()))
        QTimer::singleShot(0, held, [this, held] { startWhenAlone(held); });
    // A held run counts as going on, so the block stays without expiry from the old tunnel to the
    // new one.
    expireKeptBlock(run->uid());
    if (m_runs.isEmpty() && m_ending)
        endAll();
}

// Kept until every OpenVPN has taken its tunnel down, so that nothing leaves
// around a tunnel on its way down; `allEnded` follows once the table is gone.
void OpenVpnRuns::endAll()
{
    m_block.end();
}
