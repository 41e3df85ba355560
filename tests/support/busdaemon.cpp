/*
 * Writes the bus configuration to disk, runs dbus-daemon on it and takes the address the daemon
 * prints as the result.
 */
#include "busdaemon.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/prctl.h>

QString startBusDaemon(QProcess &daemon, const QString &folder, const QByteArray &configuration, QString *error)
{
    const QString configurationPath = QDir(folder).filePath(QStringLiteral("bus.conf"));
    QFile file(configurationPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration) != configuration.size()) {
        *error = file.errorString();
        return {};
    }
    // Flushes the buffered text, which the daemon is about to read by path.
    file.close();
    // Ends with the test, however the test ends.
    daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Without forking, the bus stays the direct child that `daemon` controls and the death signal
    // reaches.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configurationPath,
                                                 QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // The printed address doubles as the sign that the bus is up.
    if (!daemon.waitForReadyRead(10000)) {
        *error = QStringLiteral("dbus-daemon did not start: %1 %2")
                     .arg(daemon.errorString(), QString::fromUtf8(daemon.readAllStandardError()));
        return {};
    }
    return QString::fromUtf8(daemon.readLine()).trimmed();
}
