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
    QObject::connect(&m_shutdownSignal, &ShutdownSignal::received, &m_runs, [this] { shutDown(); });
}

bool HelperService::start(const QString &socketPath, QString *error)
{
    if (!RunFolder::prepareStateFolder(m_stateFolder, error))
        return false;
    m_runs.removeLeftTable();
    m_recovery.start();
    return m_listener.listen(socketPath, error);
}

void HelperService::shutDown()
{
    qInfo() << "ending: every OpenVPN run ends";
    m_listener.close();
    QObject::connect(&m_runs, &OpenVpnRuns::allEnded, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    m_runs.stopAll();
}
