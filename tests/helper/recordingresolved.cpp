#include "recordingresolved.h"

#include <QJsonDocument>
#include <QProcessEnvironment>

RecordingResolved::~RecordingResolved()
{
    stop();
}

bool RecordingResolved::start(const QString &busAddress, QString *error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    m_process.setProcessEnvironment(environment);
    // Its error messages go to the test's own, so that standard output carries nothing but the
    // lines read here.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(RESOLVED_STANDIN_PROGRAM));
    // Reading "ready" also takes it off the channel, so that takeCalls() finds calls alone.
    if (!m_process.waitForReadyRead(10000) || m_process.readLine().trimmed() != "ready") {
        *error = QStringLiteral("the stand-in for systemd-resolved did not start: %1").arg(m_process.errorString());
        return false;
    }
    return true;
}

bool RecordingResolved::stop()
{
    // Lets the destructor follow an earlier stop().
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    return m_process.waitForFinished();
}

QList<QJsonObject> RecordingResolved::takeCalls()
{
    QList<QJsonObject> calls;
    // Does not wait: a line that has arrived in part is left for the next take.
    while (m_process.canReadLine())
        calls.append(QJsonDocument::fromJson(m_process.readLine()).object());
    return calls;
}
