#include "systemprogram.h"

#include <QProcess>
#include <QStandardPaths>

SystemProgram::Result SystemProgram::run(const QString &name, const QStringList &arguments, const QByteArray &input)
{
    const QString program = QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (program.isEmpty())
        return {false, {}, QStringLiteral("the program %1 is not installed").arg(name)};
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished())
        return {false, {}, process.errorString()};
    const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return {succeeded, process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError()).trimmed()};
}
