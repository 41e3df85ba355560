/*
 * Runs a system program with given input and collects its success, output and error text, either
 * blocking in run() or through the event loop in start(). Both look for it in fixed folders, feed
 * it by begin(), read it by endOf() and hold it to timeLimitMs. start() calls `done` once, unless
 * `receiver` goes first.
 */
#include "systemprogram.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

QString installed(const QString &name)
{
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

SystemProgram::Result missing(const QString &name)
{
    return {false, {}, QStringLiteral("the program %1 is not installed").arg(name)};
}

void begin(QProcess &process, const QString &program, const QStringList &arguments, const QByteArray &input)
{
    process.start(program, arguments);
    process.write(input);
    // Gives the program the end of its input, without which one that reads to the end would wait
    // on; QProcess sends what is still buffered first.
    process.closeWriteChannel();
}

SystemProgram::Result endOf(QProcess &process)
{
    const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return {succeeded, process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

} // namespace

SystemProgram::Result SystemProgram::run(const QString &name, const QStringList &arguments, const QByteArray &input)
{
    const QString program = installed(name);
    if (program.isEmpty())
        return missing(name);
    QProcess process;
    begin(process, program, arguments, input);
    // Also false when the program could not be started. Returning destroys `process`, which kills
    // a program that is still running.
    if (!process.waitForFinished(timeLimitMs))
        return {false, {}, process.errorString()};
    return endOf(process);
}

void SystemProgram::start(const QString &name, const QStringList &arguments, const QByteArray &input, QObject *receiver,
                          const Done &done)
{
    const QString program = installed(name);
    if (program.isEmpty()) {
        QTimer::singleShot(0, receiver, [done, result = missing(name)] { done(result); });
        return;
    }
    auto *process = new QProcess(receiver);
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, process, &QProcess::kill);
    const auto finish = [process, done](const Result &result) {
        // Cut off first, so that no later signal of the process calls `done` again; deleteLater()
        // because this may run inside one of its signals.
        process->disconnect();
        process->deleteLater();
        done(result);
    };
    QObject::connect(process, &QProcess::finished, process, [process, limit, name, finish] {
        // The single-shot timer is inactive here once it has fired, so this end counts as a
        // timeout.
        if (!limit->isActive()) {
            finish({false, {}, QStringLiteral("%1 did not end within %2 seconds").arg(name).arg(timeLimitMs / 1000)});
            return;
        }
        finish(endOf(*process));
    });
    // Possibly from within start(): `done` still comes from the event loop.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished() or leave the program running,
        // so they must not end the run here.
        if (error == QProcess::FailedToStart)
            QTimer::singleShot(0, process, [finish, result = Result{false, {}, process->errorString()}] {
                finish(result);
            });
    });
    begin(*process, program, arguments, input);
    limit->start(timeLimitMs);
}
