// Times the smart-location sweep over many loopback servers against bare
// concurrent ping programs to the same addresses, and how long the event loop
// is blocked meanwhile. Prints figures only; pings nothing but 127.0.0.0/8.

#include "benchfigures.h"
#include "eventloopstallmeter.h"

#include "app/clientsettings.h"
#include "probe/latencyprobe.h"
#include "probe/pingrun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using BenchFigures::medianAndMin;

namespace {

constexpr int MaxServers = 254; // 127.0.0.1 to 127.0.0.254
// A run of 2 requests with 2 s time-outs ends within about 4 s; far beyond
// that a round is reported as incomplete instead of waiting forever.
constexpr int RoundLimitMs = 30000;

// One buffered stream for the whole program, made on first use. Text may stay in the buffer until
// a flush or the end of the program.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString loopbackAddress(int index)
{
    return QStringLiteral("127.0.0.%1").arg(index + 1);
}

QJsonArray loopbackServers(int count)
{
    QJsonArray servers;
    // The id, the number in the name and the last octet are all i + 1, so the record with id 7 is
    // "Loopback 7" at 127.0.0.7.
    for (int i = 0; i < count; ++i)
        servers.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                   {QStringLiteral("server_group_id"), QStringLiteral("bench")},
                                   {QStringLiteral("server_name"), QStringLiteral("Loopback %1").arg(i + 1)},
                                   {QStringLiteral("server_ip"), loopbackAddress(i)},
                                   {QStringLiteral("flag"), QStringLiteral("//flags/bench.png")},
                                   {QStringLiteral("status"), QStringLiteral("Online")}});
    return servers;
}

QString pingProgramDescription(const QString &program)
{
    // A bare program name is looked up in PATH; an absolute path is taken as it is and not checked
    // here.
    const QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QStringLiteral("%1 (not found)").arg(program);
    QProcess version;
    version.start(path, {QStringLiteral("-V")});
    version.waitForFinished(2000);
    // A program that prints nothing on standard output for -V, or does not start, leaves this line
    // empty, and the path alone is reported.
    const QString firstLine = QString::fromLocal8Bit(version.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    return firstLine.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(path, firstLine);
}

// Runs the event loop until `finished` is called or the round limit passes;
// true when it was `finished`.
bool runUntil(const std::function<void(const std::function<void()> &finished)> &begin)
{
    QEventLoop loop;
    // Kept apart from the loop because `begin` may call `finished` before exec() runs. A quit() at
    // that point has no effect, so the flag is what keeps the loop from being entered and waiting
    // for the time limit.
    bool done = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(RoundLimitMs);
    // This refers to locals of runUntil(), so callbacks that hold it must not call it after the
    // function has returned.
    const std::function<void()> finished = [&] {
        done = true;
        loop.quit();
    };
    begin(finished);
    if (!done)
        loop.exec();
    // Ended ping runs delete themselves later; do it now rather than inside
    // the next measurement.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return done;
}

// The first gap holds the synchronous start of every run, the later ones
// what the loop does while the runs go on.
struct GapFigures
{
    double startMs = 0;
    double longestLaterMs = 0;
    double percentile99LaterMs = 0;
};

GapFigures gapFigures(const std::vector<qint64> &gapsNs)
{
    // The first gap is reported apart from the rest, so a single gap gives only a start figure and
    // the later ones stay 0.
    if (gapsNs.empty())
        return {};
    std::vector<qint64> later(gapsNs.begin() + 1, gapsNs.end());
    if (later.empty())
        return {gapsNs.front() / 1e6};
    std::sort(later.begin(), later.end());
    // The integer division rounds up, so the rank stays within 1 and the size: 200 gaps give 19899
    // / 100 = 198, read at index 197; 50 gaps give rank 50, the longest; 1 gap gives rank 1.
    const size_t rank = (later.size() * 99 + 99) / 100; // nearest rank, 1-based
    return {gapsNs.front() / 1e6, later.back() / 1e6, later[rank - 1] / 1e6};
}

// One round of starting a ping program for every server at once.
struct RunTimings
{
    bool complete = false;
    double startedMs = 0; // until the last run was started
    double lastEndMs = 0; // until the last run ended (for the sweep: its publish)
    GapFigures gaps;
};

struct SweepRound
{
    RunTimings timings;
    int publishes = 0;
    qsizetype recordsInLastPublish = 0;
};

// Measures one sweep by counting the lists it publishes. The round is complete when the expected
// number has come: 200 servers give 201 lists.
SweepRound measureSweep(const LatencyProbe &probe, const QJsonArray &servers)
{
    SweepRound round;
    RunTimings &timings = round.timings;
    EventLoopStallMeter stalls;
    QObject receiver;
    QElapsedTimer clock;
    // The placeholder list comes at once, then one list per ended run.
    const int expectedPublishes = int(servers.size()) + 1;
    timings.complete = runUntil([&](const std::function<void()> &finished) {
        // The meter and the clock start right before the call, so that the time the call itself
        // keeps the event loop busy falls into the first gap.
        stalls.start();
        clock.start();
        probe.smartLocationSweep(servers, &receiver, [&](const QJsonArray &list) {
            // Overwritten at each publish, so the last one stands. After a time-out it is the time
            // of the last list that did arrive.
            timings.lastEndMs = clock.nsecsElapsed() / 1e6;
            round.recordsInLastPublish = list.size();
            // The meter stops before the loop is told to quit, so that the clean-up in runUntil()
            // does not count as a gap.
            if (++round.publishes == expectedPublishes) {
                stalls.stop();
                finished();
            }
        });
        timings.startedMs = clock.nsecsElapsed() / 1e6;
    });
    // A complete round has stopped the meter already, and a second stop() would record one more
    // gap; only a round that timed out still needs it.
    if (!timings.complete)
        stalls.stop();
    timings.gaps = gapFigures(stalls.gapsNs());
    return round;
}

struct BareRound
{
    RunTimings timings;
    int failedToStart = 0;
};

// Starts one ping program per server without waiting in between and counts their ends. A program
// that cannot be started counts as ended too, otherwise the round would wait for the time limit.
BareRound measureBarePings(const QString &pingProgram, const QJsonArray &servers)
{
    BareRound round;
    RunTimings &timings = round.timings;
    EventLoopStallMeter stalls;
    QElapsedTimer clock;
    // Declared after the meter and the clock and so destroyed before them: processes still running
    // after a time-out are ended while the locals their handlers refer to exist.
    QObject owner; // parent of every process, so that none outlives the round
    const int count = int(servers.size());
    int ended = 0;
    timings.complete = runUntil([&](const std::function<void()> &finished) {
        // Shared by both signal handlers below, so that the end count and the time of the last end
        // are kept in one place.
        auto runEnded = [&] {
            timings.lastEndMs = clock.nsecsElapsed() / 1e6;
            if (++ended == count) {
                stalls.stop();
                finished();
            }
        };
        stalls.start();
        clock.start();
        for (const QJsonValue &server : servers) {
            auto *process = new QProcess(&owner);
            QObject::connect(process, &QProcess::finished, &owner, runEnded);
            // runEnded is copied into the handler because it is a local of this callback and is
            // gone once the callback returns; the locals of measureBarePings() that the handler
            // uses outlive it and are held by reference.
            QObject::connect(process, &QProcess::errorOccurred, &owner, [&, runEnded](QProcess::ProcessError error) {
                // QProcess sends no finished() for a program that failed to start, so only that
                // error is counted here. A crash is followed by finished(), and counting it here
                // as well would end the round one process early.
                if (error != QProcess::FailedToStart)
                    return;
                ++round.failedToStart;
                runEnded();
            });
            // Started only after both signals are connected, as a failed start can be reported
            // during this call.
            process->start(pingProgram, PingRun::arguments(server.toObject().value(QStringLiteral("server_ip")).toString()));
        }
        timings.startedMs = clock.nsecsElapsed() / 1e6;
    });
    if (!timings.complete)
        stalls.stop();
    timings.gaps = gapFigures(stalls.gapsNs());
    return round;
}

// One figure of every round, sorted.
template<typename Round, typename Pick>
std::vector<double> figureOf(const std::vector<Round> &rounds, Pick pick)
{
    std::vector<double> values;
    // The cast lets counts and times share one path. Sorting is needed because medianAndMin() and
    // countRange() take the first value as the smallest.
    for (const Round &round : rounds)
        values.push_back(double(pick(round)));
    std::sort(values.begin(), values.end());
    return values;
}

// "201" when every round gives the same count, "199 to 201" otherwise.
QString countRange(const std::vector<double> &sorted)
{
    // Needs at least one value, which main ensures by refusing fewer than one round. Whole counts
    // of this size are exact in a double, so comparing with == is sound.
    if (sorted.front() == sorted.back())
        return QString::number(sorted.front(), 'f', 0);
    return QStringLiteral("%1 to %2").arg(QString::number(sorted.front(), 'f', 0), QString::number(sorted.back(), 'f', 0));
}

// The lines under a headline: start, and the event loop meanwhile.
void printTimings(const std::vector<RunTimings> &rounds, const char *startedWhat)
{
    out() << "  " << startedWhat << " after "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.startedMs; }), 0) << "\n";
    // Gaps are printed with one decimal because an unblocked loop shows about 1 ms, where whole
    // milliseconds would hide differences.
    out() << "  event loop: first 1 ms tick after "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.gaps.startMs; }), 1)
          << "; then longest gap between ticks "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.gaps.longestLaterMs; }), 1)
          << ", 99th percentile "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.gaps.percentile99LaterMs; }), 1)
          << "\n";
}

// Takes the part that both kinds of round have in common, so that printTimings() serves the sweep
// and the bare pings alike.
template<typename Round>
std::vector<RunTimings> timingsOf(const std::vector<Round> &rounds)
{
    std::vector<RunTimings> timings;
    for (const Round &round : rounds)
        timings.push_back(round.timings);
    return timings;
}

void printSweep(const std::vector<SweepRound> &rounds, int servers)
{
    const std::vector<RunTimings> timings = timingsOf(rounds);
    // Rounds that timed out are part of these figures; a publish range such as "150 to 201" shows
    // that at least one fell short.
    out() << "sweep of " << servers << " servers: last publish after "
          << medianAndMin(figureOf(timings, [](const RunTimings &r) { return r.lastEndMs; }), 0) << "; "
          << countRange(figureOf(rounds, [](const SweepRound &r) { return r.publishes; })) << " publishes, "
          << countRange(figureOf(rounds, [](const SweepRound &r) { return r.recordsInLastPublish; }))
          << " records in the last\n";
    printTimings(timings, "call returned");
}

void printBarePings(const std::vector<BareRound> &rounds, int servers)
{
    const std::vector<RunTimings> timings = timingsOf(rounds);
    out() << "bare pings of the same " << servers << " addresses (QProcess, no parsing): last ended after "
          << medianAndMin(figureOf(timings, [](const RunTimings &r) { return r.lastEndMs; }), 0) << "\n";
    printTimings(timings, "all started");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_sweep"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the smart-location sweep over loopback servers against bare concurrent pings."));
    parser.addHelpOption();
    const QCommandLineOption roundsOption({QStringLiteral("r"), QStringLiteral("rounds")},
                                          QStringLiteral("Measure each figure <n> times (default 3)."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption serversOption({QStringLiteral("s"), QStringLiteral("servers")},
                                           QStringLiteral("Sweep <n> servers, 127.0.0.1 onwards (1 to 254, default 200)."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    parser.addOption(roundsOption);
    parser.addOption(serversOption);
    parser.process(app);

    bool roundsValid = false;
    bool serversValid = false;
    const int roundCount = parser.value(roundsOption).toInt(&roundsValid);
    const int serverCount = parser.value(serversOption).toInt(&serversValid);
    // toInt() gives 0 for text that is no number, and the flags tell that apart from a typed 0;
    // both are refused. From here on there is at least one round and one server, which the figures
    // rely on.
    if (!roundsValid || roundCount < 1 || !serversValid || serverCount < 1 || serverCount > MaxServers) {
        std::fprintf(stderr, "bench_sweep: --rounds needs a number from 1 on, --servers one from 1 to %d\n", MaxServers);
        return 2;
    }

    // The probe with the client's own ping program.
    const LatencyProbe probe(ClientSettings().pingProgram);
    out() << "machine: " << BenchFigures::machineDescription() << "\n";
    out() << "load average (1 min) at start: " << BenchFigures::loadAverage() << "\n";
    out() << "ping program: " << pingProgramDescription(probe.pingProgram()) << "\n";
    out() << "servers: " << serverCount << " on " << loopbackAddress(0) << " to " << loopbackAddress(serverCount - 1)
          << "; " << (roundCount == 1 ? QStringLiteral("1 round")
                                      : QStringLiteral("median of %1 rounds, min in brackets").arg(roundCount))
          << "\n";
    // Flushed so that the header can be read while the rounds run.
    out().flush();

    const QJsonArray servers = loopbackServers(serverCount);
    std::vector<SweepRound> sweeps;
    std::vector<BareRound> barePings;
    bool allComplete = true;
    // Each round runs the sweep and then the bare pings, so a change in the machine's load during
    // the program tends to meet both figures.
    for (int i = 0; i < roundCount; ++i) {
        sweeps.push_back(measureSweep(probe, servers));
        // An incomplete round is reported and makes the exit status 1, but its timings stay in the
        // list and the remaining rounds still run.
        if (!sweeps.back().timings.complete) {
            allComplete = false;
            out() << "round " << i + 1 << ": sweep incomplete after " << RoundLimitMs << " ms ("
                  << sweeps.back().publishes << " of " << serverCount + 1 << " publishes)\n";
        }
        barePings.push_back(measureBarePings(probe.pingProgram(), servers));
        if (!barePings.back().timings.complete) {
            allComplete = false;
            out() << "round " << i + 1 << ": bare pings incomplete after " << RoundLimitMs << " ms\n";
        }
        // Failed starts are reported without changing the exit status: they count as ended, so the
        // round can be complete even when no ping ran.
        if (barePings.back().failedToStart > 0)
            out() << "round " << i + 1 << ": " << barePings.back().failedToStart << " bare pings failed to start\n";
    }

    printSweep(sweeps, serverCount);
    printBarePings(barePings, serverCount);
    return allComplete ? 0 : 1;
}
