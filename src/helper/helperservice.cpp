/*
 * Ties the runs, their recovery and the listener together. A shutdown signal and a failed listener
 * both lead to shutDown, with exit codes 0 and 1. Starting goes from the state folder through
 * recovery to the socket, so that callers are let in last; ending closes the socket first.
 */
#include "helperservice.h"

#include "runfolder.h"

#include <QCoreApplication>
#include <QDebug>

HelperService::HelperService(const HelperOptions &options)
    : m_runs(options)
    , m_recovery(m_runs)
    , m_listener(options, m_runs)
    , m_stateFolder(options.stateFolder)
{
    QObject::connect(&m_shutdownSignal, &ShutdownSignal::received, &m_runs, [this] { shutDown(0); });
    // Without its socket the helper serves nobody: it ends with a failure,
    // which makes systemd (Restart=on-failure) start it again.
    QObject::connect(&m_listener, &HelperListener::failed, &m_runs, [this](const QString &reason) {
        qCritical().noquote() << reason << "- the helper ends so that it can be started again";
        shutDown(1);
    });
}

bool HelperService::start(const QString &socketPath, QString *error)
{
    if (!RunFolder::prepareStateFolder(m_stateFolder, error))
        return false;
    m_runs.removeLeftTable();
    m_recovery.start();
    return m_listener.listen(socketPath, error);
}

void HelperService::shutDown(int exitCode)
{
    qInfo() << "ending: every OpenVPN run ends";
    m_listener.close();
    // Connected before stopAll, which ends the block itself when no run is left: the signal must
    // already have its receiver by then.
    QObject::connect(
        &m_runs, &OpenVpnRuns::allEnded, QCoreApplication::instance(),
        [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
    m_runs.stopAll();
}
