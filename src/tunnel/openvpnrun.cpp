/*
 * Carries one OpenVPN run from start to end and reports it through the same signals whether the
 * helper or a child process runs it. start() tries the helper if a socket path is set and falls
 * back to a child process when the helper is unavailable. end() only asks for the stop; the run is
 * over when the process or the helper says so. Those paths meet in finish(), which schedules the
 * object's deletion, so a run must be created with new and not used after its last signal.
 */
#include "openvpnrun.h"

#include "files/privatefile.h"
#include "helperconnection.h"
#include "helperprotocol.h"
#include "openvpnlaunch.h"
#include "openvpnprocesses.h"

#include <QJsonObject>
#include <QProcessEnvironment>

OpenVpnRun::OpenVpnRun(OpenVpnProcesses &processes, quint64 killsBefore)
    : killsBefore(killsBefore)
    , m_processes(processes)
{
}

OpenVpnRun::~OpenVpnRun() = default;

void OpenVpnRun::start(const Request &request)
{
    m_request = request;
    if (m_processes.helperSocketPath().isEmpty())
        startOwnProcess();
    else
        startThroughHelper();
}

void OpenVpnRun::startThroughHelper()
{
    m_helper = new HelperConnection(m_processes.helperSocketPath(), this);
    // m_request keeps the user name and password until the start message is sent, so this fallback
    // can still write them to the credentials file.
    connect(m_helper, &HelperConnection::unavailable, this, [this] {
        m_helper->deleteLater();
        if (m_endRequested)
            finish(); // ended before it began: no OpenVPN after the user's stop
        else
            startOwnProcess();
    });
    connect(m_helper, &HelperConnection::refused, this, [this](const QString &reason) {
        emit failedToStart(reason);
        finish();
    });
    connect(m_helper, &HelperConnection::ready, this, [this] {
        // An end() that came while the connection was being opened had nothing to send and only
        // set the flag; it takes effect here.
        if (m_endRequested) {
            m_helper->close();
            finish();
            return;
        }
        const QJsonObject start{{QLatin1String("type"), HelperProtocol::Type::start},
                                {QLatin1String("profile"), m_request.profile},
                                {QLatin1String("username"), m_request.username},
                                {QLatin1String("password"), m_request.password}};
        // The helper would close the connection on it unread.
        if (HelperProtocol::encode(start).size() > HelperProtocol::longestMessage) {
            m_helper->close();
            emit failedToStart(HelperProtocol::tooLongReason());
            finish();
            return;
        }
        // From here on end() sends a stop request instead of relying on m_endRequested, which is
        // not looked at again once the start is on its way.
        m_helperReady = true;
        m_helper->send(start);
        // Only the helper needs them now.
        m_request.username.clear();
        m_request.password.clear();
    });
    connect(m_helper, &HelperConnection::received, this, &OpenVpnRun::onHelperMessage);
    // The helper ended or closed this connection: the run is out of the client's sight.
    connect(m_helper, &HelperConnection::closed, this, [this] {
        emit ended();
        finish();
    });
    // Opened after all the connections are made, so that no answer can come before its handler.
    m_helper->open();
}

void OpenVpnRun::onHelperMessage(const QJsonObject &message)
{
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == HelperProtocol::Type::started) {
        emit started();
    } else if (type == HelperProtocol::Type::output) {
        emit outputLine(message.value(QLatin1String("line")).toString());
    } else if (type == HelperProtocol::Type::recovering) {
        emit recovering(message.value(QLatin1String("cause")).toString());
    } else if (type == HelperProtocol::Type::startRefused || type == HelperProtocol::Type::error) {
        emit failedToStart(message.value(QLatin1String("reason")).toString());
        finish();
    } else if (type == HelperProtocol::Type::ended) {
        emit ended();
        finish();
    }
}

void OpenVpnRun::startOwnProcess()
{
    const QString credentialsPath = m_processes.credentialsFilePath();
    const QString problem = credentialsPath.isEmpty()
        ? QStringLiteral("there is no private temporary folder")
        : writePrivateFile(credentialsPath,
                           OpenVpnLaunch::credentialsFileContent(m_request.username, m_request.password));
    // Cleared even when writing failed, because no other way to start follows this one.
    m_request.username.clear();
    m_request.password.clear();
    if (!problem.isEmpty()) {
        emit failedToStart(QStringLiteral("could not write the credentials file: %1").arg(problem));
        finish();
        return;
    }
    const OpenVpnProcesses::Launch command =
        m_processes.launchFor(m_request.ovpnPath, credentialsPath, m_request.verbosity);
    if (!command.problem.isEmpty()) {
        emit failedToStart(command.problem);
        finish();
        return;
    }

    m_process = new QProcess(this);
    // An environment set on a QProcess replaces the inherited one, so it begins as a copy of the
    // client's own; otherwise OpenVPN would get this variable and nothing else.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UV_DCO_DISABLED"), QStringLiteral("1"));
    m_process->setProcessEnvironment(environment);
    m_process->setWorkingDirectory(command.workingDirectory);
    connect(m_process, &QProcess::started, this, &OpenVpnRun::started);
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        // Each stream has its own joiner, so half a line of standard output is never joined to
        // text from standard error.
        for (const QString &line : m_outputLines.take(m_process->readAllStandardOutput()))
            emit outputLine(line);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        for (const QString &line : m_errorLines.take(m_process->readAllStandardError()))
            emit errorLine(line);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // After a crash finished() follows and reports the end; only a failed start has to be
        // handled here.
        if (error != QProcess::FailedToStart)
            return;
        emit failedToStart(m_process->errorString());
        finish();
    });
    connect(m_process, &QProcess::finished, this, [this] {
        // A last line without a line feed is still held by the joiner. It goes out before ended(),
        // since listeners may be done with the run after that.
        if (const QString last = m_outputLines.rest(); !last.isEmpty())
            emit outputLine(last);
        if (const QString last = m_errorLines.rest(); !last.isEmpty())
            emit errorLine(last);
        emit ended();
        finish();
    });
    // QProcess may report a failed start before start() returns, so the handlers must be connected
    // by now.
    m_process->start(command.program, command.arguments);
}

void OpenVpnRun::end(HelperProtocol::AfterStop after)
{
    // The object lives on until the event loop deletes it, so a late end() can still arrive and
    // must do nothing.
    if (m_finished)
        return;
    m_endRequested = true;
    if (m_process)
        OpenVpnProcesses::endStartedProcess(*m_process);
    else if (m_helper && m_helperReady)
        m_helper->send(HelperProtocol::stopRequest(after));
    // Before the helper answered: the start is never sent (see startThroughHelper).
}

void OpenVpnRun::finish()
{
    // More than one event can report the end of the same run; only the first one counts.
    if (m_finished)
        return;
    m_finished = true;
    // finish() is mostly called from a signal of m_process or m_helper, both children of this
    // object. Deleting it at once would destroy the sender while its signal is still being
    // delivered.
    deleteLater();
}
