#include "openvpnruns.h"

#include "helperrun.h"
#include "runlaunch.h"
#include "tunnel/openvpnlaunch.h"
#include "tunnel/ovpnconfigcheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <memory>

OpenVpnRuns::OpenVpnRuns(const HelperOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

HelperRun *OpenVpnRuns::start(uid_t uid, const QString &profile, const QString &username, const QString &password,
                              QString *refusal)
{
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
    if (!QFileInfo(m_options.openvpnProgram).isExecutable()) {
        *refusal = QStringLiteral("OpenVPN is not installed on this computer (%1 is missing).").arg(m_options.openvpnProgram);
        return nullptr;
    }

    auto folder = std::make_unique<RunFolder>(m_options.stateFolder);
    QString error = folder->error();
    if (error.isEmpty())
        folder->write(profile.toUtf8(), OpenVpnLaunch::credentialsFileContent(username, password), &error);
    if (!error.isEmpty()) {
        qWarning().noquote() << "a run for uid" << uid << "cannot start:" << error;
        *refusal = QStringLiteral("The VPN helper cannot store the connection's files: %1.").arg(error);
        return nullptr;
    }

    stop(uid);
    auto *run = new HelperRun(++m_lastId, uid, std::move(folder), this);
    m_runs.append(run);
    connect(run, &HelperRun::ended, this, [this, run] { remove(run); });
    qInfo().noquote() << "run" << run->id() << "for uid" << uid << "starts";
    run->start(m_options.openvpnProgram,
               RunLaunch::arguments(run->folder(), verdict.verbosity, QCoreApplication::applicationFilePath()),
               RunLaunch::environment());
    return run;
}

int OpenVpnRuns::stop(uid_t uid)
{
    int asked = 0;
    for (HelperRun *run : runsOf(uid)) {
        if (!run->isStopping()) {
            run->stop();
            ++asked;
        }
    }
    return asked;
}

bool OpenVpnRuns::isRunning(uid_t uid) const
{
    return !runsOf(uid).isEmpty();
}

void OpenVpnRuns::stopAll()
{
    for (HelperRun *run : std::as_const(m_runs))
        run->stop();
    if (m_runs.isEmpty())
        emit allEnded();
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

void OpenVpnRuns::remove(HelperRun *run)
{
    qInfo().noquote() << "run" << run->id() << "for uid" << run->uid() << "ended";
    m_runs.removeOne(run);
    run->deleteLater();
    if (m_runs.isEmpty())
        emit allEnded();
}
