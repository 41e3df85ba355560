/*
 * Gathers machine facts and formats medians for the benchmark programs; figures go through one
 * shared buffered stream, while failure messages go straight to stderr.
 */
#include "benchfigures.h"

#include <cstdio>

#include <QCoreApplication>

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QThread>

QString BenchFigures::machineDescription()
{
    return QStringLiteral("%1 cores, %2, kernel %3")
        .arg(QString::number(QThread::idealThreadCount()), QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

QString BenchFigures::loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(u' ', 0, 0);
}

QString BenchFigures::programVersion(const QString &program)
{
    QProcess version;
    version.start(program, {QStringLiteral("--version")});
    // Blocks for up to 5 s without an event loop; a program that cannot start leaves the output,
    // and so the result, empty.
    version.waitForFinished(5000);
    return QString::fromLocal8Bit(version.readAllStandardOutput()).section(u'\n', 0, 0).section(u' ', 0, 1);
}

// Needs at least one value, in ascending order. An even count averages the middle two: 10, 20, 30,
// 50 gives (20 + 30) / 2 = 25.
double BenchFigures::median(const std::vector<double> &sorted)
{
    const size_t middle = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

QString BenchFigures::medianAndMin(const std::vector<double> &sorted, int decimals)
{
    const QString figure = QString::number(median(sorted), 'f', decimals) + QStringLiteral(" ms");
    if (sorted.size() == 1)
        return figure;
    return QStringLiteral("%1 (min %2 ms)").arg(figure, QString::number(sorted.front(), 'f', decimals));
}

QTextStream &BenchFigures::out()
{
    // Static, so that all callers append to one buffer and their text keeps its order.
    static QTextStream stream(stdout);
    return stream;
}

int BenchFigures::fail(const QString &message)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()), qUtf8Printable(message));
    return 1;
}
