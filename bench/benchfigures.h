#pragma once

#include <QString>
#include <QTextStream>

#include <vector>

// What every benchmark program prints the same way: the machine, how busy it
// was, and a figure measured over several rounds.
namespace BenchFigures {

// "2 cores, Debian GNU/Linux 12 (bookworm), kernel 6.1.0".
QString machineDescription();

// The 1-minute load average (other work on the machine slows process starts
// much); "unknown" where /proc/loadavg cannot be read.
QString loadAverage();

// What `program --version` names itself on its first line, its first two
// words ("OpenVPN 2.6.3").
QString programVersion(const QString &program);

double median(const std::vector<double> &sorted);

// "1034 ms (min 1020 ms)" of rounds sorted in ascending order; one round
// gives just "1034 ms".
QString medianAndMin(const std::vector<double> &sorted, int decimals);

// The program's standard output, for its figures.
QTextStream &out();

// Says `message` on standard error after the program's name; the exit
// status of a benchmark that could not measure.
int fail(const QString &message);

} // namespace BenchFigures
