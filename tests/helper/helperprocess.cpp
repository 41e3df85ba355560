/*
 * Runs the helper as a child process in a temporary folder and asks it about its runs. The
 * constructor prepares the folders, start() launches the program and waits for its socket, and
 * terminate(), also called by the destructor, ends it. isRunning() and stopRuns() each open their
 * own client connection, so they need a started helper. Standard error gathers in m_log, from
 * which start() also builds its error text.
 */
#include "helperprocess.h"

#include "helperclient.h"
#include "tunnel/helperprotocol.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

HelperProcess::HelperProcess()
{
    QDir(m_folder.path()).mkpath(QStringLiteral("socket"));
    // Every uid of the test reaches the socket; the helper decides who may talk.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Both folders need opening: QTemporaryDir creates its folder for the owner alone, and
    // reaching the socket takes search permission on each folder of the path.
    QFile::setPermissions(m_folder.path(), open);
    QFile::setPermissions(m_folder.filePath(QStringLiteral("socket")), open);
}

HelperProcess::~HelperProcess()
{
    if (process.state() != QProcess::NotRunning)
        terminate();
}

bool HelperProcess::start(gid_t trustedGroup, const QString &systemBusAddress, const QStringList &extraArguments,
                          QString *error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRINVPN_HELPER_SOCKET"), socketPath());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBusAddress);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(HELPER_PROGRAM),
                  QStringList{QStringLiteral("--group"), QString::number(trustedGroup), QStringLiteral("--state-dir"),
                              stateFolder()}
                      + extraArguments);
    // The wait also ends when the process does, so a helper that fails at once does not cost the
    // full 10 seconds. The check below tells the two cases apart.
    const bool listening = QTest::qWaitFor(
        [&] { return QFileInfo(socketPath()).exists() || process.state() == QProcess::NotRunning; }, 10000);
    if (listening && process.state() != QProcess::NotRunning)
        return true;
    if (error)
        *error = QStringLiteral("the helper did not start: %1 %2").arg(process.errorString(), log());
    return false;
}

bool HelperProcess::startWithOpenVpn(gid_t trustedGroup, const QString &openvpnScript, const QString &folder,
                                     const QStringList &extraArguments)
{
    // The hash gives different scripts different files in one folder, while the same script is
    // written to the same file again.
    const QString program = QDir(folder).filePath(QStringLiteral("openvpn-%1").arg(qHash(openvpnScript)));
    QFile file(program);
    QString error;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(openvpnScript.toUtf8()) < 0
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        error = file.errorString();
    } else {
        // The script must be written out and closed before the helper runs it; Linux does not
        // execute a file that is open for writing.
        file.close();
        if (start(trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"),
                  QStringList{QStringLiteral("--openvpn"), program} + extraArguments, &error))
            return true;
    }
    qWarning().noquote() << error;
    return false;
}

int HelperProcess::terminate()
{
    process.terminate();
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended, which would turn its exit code into -1.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QStringList HelperProcess::runFolders() const
{
    // Hidden entries and plain files count too, so leftovers of any such kind show up; a state
    // folder that does not exist gives an empty list.
    return QDir(stateFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

bool HelperProcess::isRunning(const Caller &caller)
{
    // False also stands for a failed connection or no answer within the wait's 5 seconds, not just
    // for a caller without a run.
    HelperClient client;
    if (!client.connectAs(socketPath(), caller))
        return false;
    client.send({{QStringLiteral("type"), HelperProtocol::Type::status}});
    const std::optional<QJsonObject> state = client.waitFor(HelperProtocol::Type::state);
    return state && state->value(QStringLiteral("running")).toBool();
}

bool HelperProcess::stopRuns(const Caller &caller)
{
    HelperClient client;
    if (!client.connectAs(socketPath(), caller))
        return false;
    client.send({{QStringLiteral("type"), HelperProtocol::Type::stop}});
    // The `stopped` answer alone is not taken as the end of the runs: the status is asked again,
    // over a new connection each time, until it reports none.
    return client.waitFor(HelperProtocol::Type::stopped)
           && QTest::qWaitFor([&] { return !isRunning(caller); }, 15000);
}

QString HelperProcess::log()
{
    // Reading empties the process's buffer, so the text is added to what earlier calls collected
    // and each call returns the whole log so far.
    m_log += QString::fromUtf8(process.readAllStandardError());
    return m_log;
}
