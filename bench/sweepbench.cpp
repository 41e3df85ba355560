// Times the smart-location sweep over many loopback servers against bare
// ping programs to the same addresses, as many at once as the sweep may run,
// and how long the event loop is blocked meanwhile. Prints figures only;
// pings nothing but 127.0.0.0/16.

#include "benchfigures.h"
#include "eventloopstallmeter.h"
#include "processusage.h"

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
#include <memory>
#include <vector>

using BenchFigures::medianAndMin;

namespace {

// 127.0.0.1 to 127.0.255.254: the last byte runs from 1 to 254, so that no
// address ends in 0 or 255.
constexpr int AddressesPerBlock = 254;
// 254 * 256 = 65024 servers, so index / 254 is at most 255 and fits the third byte of the address.
constexpr int MaxServers = AddressesPerBlock * 256;
// A run of 2 requests with 2 s time-outs ends within about 4 s, and the runs
// go in waves of as many as run at once; far beyond that a round is reported
// as incomplete instead of waiting forever.
constexpr int RoundSlackMs = 30000;
constexpr int WaveLimitMs = 4000;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString loopbackAddress(int index)
{
    return QStringLiteral("127.0.%1.%2").arg(index / AddressesPerBlock).arg(index % AddressesPerBlock + 1);
}

// The same array feeds both kinds of measurement: the sweep gets it whole, while the bare pings
// take only server_ip from it, so both ping the same addresses in the same order.
QJsonArray loopbackServers(int count)
{
    QJsonArray servers;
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
    // A bare name is looked up in PATH, an absolute path is taken as it is. The first line the
    // program prints for -V is added if it comes within 2 s; otherwise the path alone is returned.
    const QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QStringLiteral("%1 (not found)").arg(program);
    QProcess version;
    version.start(path, {QStringLiteral("-V")});
    version.waitForFinished(2000);
    const QString firstLine = QString::fromLocal8Bit(version.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    return firstLine.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(path, firstLine);
}

// Runs the event loop until `finished` is called or `limitMs` passes; true
// when it was `finished`.
bool runUntil(int limitMs, const std::function<void(const std::function<void()> &finished)> &begin)
{
    QEventLoop loop;
    bool done = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    // Sets `done` as well as quitting, because `finished` may be called while begin() is still
    // running. A quit before exec() has no effect, so without the flag the loop would then run on
    // until the limit.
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

// The first gap holds what the starting call did before it returned, the
// later ones what the loop does while the runs go on.
struct GapFigures
{
    double startMs = 0;
    double longestLaterMs = 0;
    double percentile99LaterMs = 0;
};

// Expects the gaps in the order they occurred, as the first one is taken apart from the rest. With
// a single gap the later figures stay 0, and with none all three do.
GapFigures gapFigures(const std::vector<qint64> &gapsNs)
{
    if (gapsNs.empty())
        return {};
    std::vector<qint64> later(gapsNs.begin() + 1, gapsNs.end());
    if (later.empty())
        return {gapsNs.front() / 1e6};
    std::sort(later.begin(), later.end());
    // Rounds 99 % of the size up: 200 gaps give (19800 + 99) / 100 = 198, read at index 197. A
    // single gap gives rank 1, so the index is never below 0.
    const size_t rank = (later.size() * 99 + 99) / 100; // nearest rank, 1-based
    return {gapsNs.front() / 1e6, later.back() / 1e6, later[rank - 1] / 1e6};
}

// What one round of pinging every server measured, and the meters that
// measure it: started together, stopped together.
struct RunTimings
{
    // Stays false when the time limit ended the round; the other figures then cover only what
    // happened up to that point.
    bool complete = false;
    double startedMs = 0; // until the starting call returned (bare pings: the last one started)
    double lastEndMs = 0; // until the last run ended (for the sweep: its last publish)
    GapFigures gaps;
    int peakPrograms = 0;
    ProcessUsage::CpuTimes cpu;
};

// One set of meters serves many rounds. A round calls start(), then stop(), then fill(), which
// takes the differences between the two CPU readings and so needs both from the same round.
class RoundMeters
{
public:
    void start()
    {
        // The CPU reading comes before the meters start and the clock starts last, so elapsedMs()
        // does not include the time spent starting them.
        m_cpuAtStart = ProcessUsage::cpuTimesSoFar();
        m_stalls.start();
        m_children.start();
        m_clock.start();
    }
    void stop()
    {
        m_stalls.stop();
        m_children.stop();
        // Child CPU time covers only programs already reaped, so those still running when an
        // incomplete round stops are not in this reading.
        m_cpuAtEnd = ProcessUsage::cpuTimesSoFar();
    }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }
    void fill(RunTimings &timings) const
    {
        timings.gaps = gapFigures(m_stalls.gapsNs());
        timings.peakPrograms = m_children.peak();
        timings.cpu = {m_cpuAtEnd.ownMs - m_cpuAtStart.ownMs, m_cpuAtEnd.childrenMs - m_cpuAtStart.childrenMs};
    }
    bool countsPrograms() const { return m_children.isAvailable(); }

private:
    EventLoopStallMeter m_stalls;
    ProcessUsage::ChildProcessCounter m_children;
    QElapsedTimer m_clock;
    ProcessUsage::CpuTimes m_cpuAtStart;
    ProcessUsage::CpuTimes m_cpuAtEnd;
};

// Rounds the number of waves up: 200 servers with 64 at once make 4 waves, so 30000 + 4 * 4000 =
// 46000 ms. Even 65024 servers one at a time give about 260 million ms, which fits an int.
int roundLimitMs(int servers, int atOnce)
{
    return RoundSlackMs + WaveLimitMs * ((servers + atOnce - 1) / atOnce);
}

struct SweepRound
{
    RunTimings timings;
    int publishes = 0;
    qsizetype recordsInLastPublish = 0;
};

// Runs one sweep inside runUntil(). The callbacks refer to locals of this call, so the sweep is
// held here, outside the starting lambda, and is destroyed before the function returns.
SweepRound measureSweep(LatencyProbe &probe, const QJsonArray &servers, int atOnce, RoundMeters &meters)
{
    SweepRound round;
    RunTimings &timings = round.timings;
    std::unique_ptr<SmartLocationSweep> sweep;
    timings.complete = runUntil(roundLimitMs(int(servers.size()), atOnce), [&](const std::function<void()> &finished) {
        meters.start();
        sweep = probe.smartLocationSweep(servers, [&](const SmartLocations &list) {
            // Each publish overwrites the time and the record count, so what remains after the
            // round belongs to the last one.
            timings.lastEndMs = meters.elapsedMs();
            round.recordsInLastPublish = list.size();
            ++round.publishes;
        });
        // The meters stop before the loop is told to quit, so that leaving the loop and clearing
        // up are not measured.
        QObject::connect(sweep.get(), &SmartLocationSweep::finished, sweep.get(), [&] {
            meters.stop();
            finished();
        });
        // Taken once the sweep has been created and connected, before the event loop runs: this is
        // how long the caller was held up.
        timings.startedMs = meters.elapsedMs();
    });
    // A complete round has already stopped its meters in the finished handler; one cut off by the
    // limit has not, and fill() needs the closing CPU reading.
    if (!timings.complete)
        meters.stop();
    sweep.reset(); // an incomplete sweep ends its programs here
    meters.fill(timings);
    return round;
}

struct BareRound
{
    RunTimings timings;
    // Programs that never ran. They still count as ended, so a round in which some fail can be
    // complete.
    int failedToStart = 0;
};

// Starts a program for every address, at most `atOnce` at a time: the next
// one as soon as one has ended.
BareRound measureBarePings(const QString &pingProgram, const QJsonArray &servers, int atOnce, RoundMeters &meters)
{
    BareRound round;
    RunTimings &timings = round.timings;
    QObject owner; // parent of every process, so that none outlives the round
    const int count = int(servers.size());
    int started = 0;
    int ended = 0;
    std::function<void()> finishRound;
    std::function<void()> startNext;
    // Called once for each process, whether it ran or failed to start. The last one ends the
    // round; until all addresses are taken, each earlier one starts one successor, which keeps the
    // number running at `atOnce`.
    const auto runEnded = [&](QProcess *process) {
        timings.lastEndMs = meters.elapsedMs();
        // Deleted later because this runs inside a signal of that same process; runUntil() carries
        // out the deletion after its loop.
        process->deleteLater();
        if (++ended == count) {
            meters.stop();
            finishRound();
        } else if (started < count) {
            startNext();
        }
    };
    startNext = [&] {
        auto *process = new QProcess(&owner);
        QObject::connect(process, &QProcess::finished, &owner, [&, process] { runEnded(process); });
        QObject::connect(process, &QProcess::errorOccurred, &owner, [&, process](QProcess::ProcessError error) {
            // A program that crashes also emits finished, so counting its error here would count
            // it twice. A failed start emits no finished and has to be counted here, or the round
            // would wait until its limit.
            if (error != QProcess::FailedToStart)
                return;
            ++round.failedToStart;
            runEnded(process);
        });
        // `started` goes up before the process starts. If a failure is reported from within
        // start(), runEnded() calls startNext() again at once, and that nested call must take the
        // next address rather than this one.
        const QString address = servers.at(started++).toObject().value(QStringLiteral("server_ip")).toString();
        process->start(pingProgram, PingRun::arguments(address));
        // Overwritten at every start, so the time of the last one remains.
        timings.startedMs = meters.elapsedMs();
    };
    timings.complete = runUntil(roundLimitMs(count, atOnce), [&](const std::function<void()> &finished) {
        // Set before the first program starts, since runEnded() calls it as soon as the last one
        // has ended, even if that happens before the loop runs.
        finishRound = finished;
        meters.start();
        // `started` is read again on each pass because a start that fails at once may already have
        // moved it on. With fewer servers than `atOnce`, the count is the bound.
        while (started < std::min(atOnce, count))
            startNext();
    });
    if (!timings.complete)
        meters.stop();
    // Programs left over from an incomplete round are still running here; they end when `owner` is
    // destroyed on return, after the figures have been taken.
    meters.fill(timings);
    return round;
}

// One figure of every round, sorted.
template<typename Round, typename Pick>
std::vector<double> figureOf(const std::vector<Round> &rounds, Pick pick)
{
    std::vector<double> values;
    for (const Round &round : rounds)
        values.push_back(double(pick(round)));
    std::sort(values.begin(), values.end());
    return values;
}

// "201" when every round gives the same count, "199 to 201" otherwise.
QString countRange(const std::vector<double> &sorted)
{
    // Needs at least one value, sorted; main() sees to that by refusing fewer than one round. The
    // values are whole counts held as doubles, so comparing them exactly is sound.
    if (sorted.front() == sorted.back())
        return QString::number(sorted.front(), 'f', 0);
    return QStringLiteral("%1 to %2").arg(QString::number(sorted.front(), 'f', 0), QString::number(sorted.back(), 'f', 0));
}

// The lines under a headline: start, the event loop meanwhile, the programs
// at once and the CPU time.
void printTimings(const std::vector<RunTimings> &rounds, const char *startedWhat, bool countsPrograms)
{
    out() << "  " << startedWhat << " after "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.startedMs; }), 0) << "\n";
    out() << "  event loop: first 1 ms tick after "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.gaps.startMs; }), 1)
          << "; then longest gap between ticks "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.gaps.longestLaterMs; }), 1)
          << ", 99th percentile "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.gaps.percentile99LaterMs; }), 1)
          << "\n";
    // Without a list of children the peak stays 0, which would read as a measured figure, so the
    // line says unknown instead.
    out() << "  ping programs at once: at most "
          << (countsPrograms ? countRange(figureOf(rounds, [](const RunTimings &r) { return r.peakPrograms; }))
                             : QStringLiteral("unknown (no list of child processes)"))
          << "\n";
    out() << "  CPU time: this process "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.cpu.ownMs; }), 0)
          << ", its ping programs "
          << medianAndMin(figureOf(rounds, [](const RunTimings &r) { return r.cpu.childrenMs; }), 0) << "\n";
}

// Copies the part both kinds of round share, so that printTimings() can serve sweeps and bare
// pings alike.
template<typename Round>
std::vector<RunTimings> timingsOf(const std::vector<Round> &rounds)
{
    std::vector<RunTimings> timings;
    for (const Round &round : rounds)
        timings.push_back(round.timings);
    return timings;
}

void printSweep(const std::vector<SweepRound> &rounds, int servers, bool countsPrograms)
{
    const std::vector<RunTimings> timings = timingsOf(rounds);
    out() << "sweep of " << servers << " servers: last publish after "
          << medianAndMin(figureOf(timings, [](const RunTimings &r) { return r.lastEndMs; }), 0) << "; "
          << countRange(figureOf(rounds, [](const SweepRound &r) { return r.publishes; })) << " publishes, "
          << countRange(figureOf(rounds, [](const SweepRound &r) { return r.recordsInLastPublish; }))
          << " records in the last\n";
    printTimings(timings, "call returned", countsPrograms);
}

void printBarePings(const std::vector<BareRound> &rounds, int servers, int atOnce, bool countsPrograms)
{
    const std::vector<RunTimings> timings = timingsOf(rounds);
    out() << "bare pings of the same " << servers << " addresses (QProcess, no parsing, at most " << atOnce
          << " at once): last ended after "
          << medianAndMin(figureOf(timings, [](const RunTimings &r) { return r.lastEndMs; }), 0) << "\n";
    printTimings(timings, "last started", countsPrograms);
}

// Sweeps `serverCount` servers and pings them bare, `roundCount` times each,
// and prints the figures; false when a round did not finish.
bool measureServers(int serverCount, int roundCount, int atOnce, const QString &pingProgram)
{
    LatencyProbe probe(pingProgram, atOnce);
    RoundMeters meters;
    out() << "\nservers: " << serverCount << " on " << loopbackAddress(0) << " to "
          << loopbackAddress(serverCount - 1) << "; "
          << (roundCount == 1 ? QStringLiteral("1 round")
                              : QStringLiteral("median of %1 rounds, min in brackets").arg(roundCount))
          << "\n";
    // Shows the headline before the rounds begin, which can take minutes; the stream would
    // otherwise hold it back in its buffer.
    out().flush();

    const QJsonArray servers = loopbackServers(serverCount);
    std::vector<SweepRound> sweeps;
    std::vector<BareRound> barePings;
    bool allComplete = true;
    for (int i = 0; i < roundCount; ++i) {
        // Sweep and bare pings take turns within a round, so a slow change in the machine's load
        // touches both kinds rather than one.
        sweeps.push_back(measureSweep(probe, servers, atOnce, meters));
        // An incomplete round is reported but stays among the figures printed below, and the
        // remaining rounds still run; only the return value tells the caller.
        if (!sweeps.back().timings.complete) {
            allComplete = false;
            out() << "round " << i + 1 << ": sweep incomplete after " << roundLimitMs(serverCount, atOnce)
                  << " ms\n";
        }
        barePings.push_back(measureBarePings(pingProgram, servers, atOnce, meters));
        if (!barePings.back().timings.complete) {
            allComplete = false;
            out() << "round " << i + 1 << ": bare pings incomplete after " << roundLimitMs(serverCount, atOnce)
                  << " ms\n";
        }
        // Failed starts are printed but do not make the result false, as the round itself did
        // finish.
        if (barePings.back().failedToStart > 0)
            out() << "round " << i + 1 << ": " << barePings.back().failedToStart << " bare pings failed to start\n";
    }

    printSweep(sweeps, serverCount, meters.countsPrograms());
    printBarePings(barePings, serverCount, atOnce, meters.countsPrograms());
    out().flush();
    return allComplete;
}

// "200,10000" as numbers from 1 to MaxServers; empty when one is not.
std::vector<int> serverCounts(const QString &text)
{
    // One bad part rejects the whole list: "200,,5" gives an empty result because the empty middle
    // part is no number. Spaces around a number are allowed.
    std::vector<int> counts;
    for (const QString &part : text.split(u',')) {
        bool valid = false;
        const int count = part.trimmed().toInt(&valid);
        if (!valid || count < 1 || count > MaxServers)
            return {};
        counts.push_back(count);
    }
    return counts;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_sweep"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the smart-location sweep over loopback servers against bare pings."));
    parser.addHelpOption();
    const QCommandLineOption roundsOption({QStringLiteral("r"), QStringLiteral("rounds")},
                                          QStringLiteral("Measure each figure <n> times (default 3)."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption serversOption(
        {QStringLiteral("s"), QStringLiteral("servers")},
        QStringLiteral("Sweep each of these numbers of servers, 127.0.0.1 onwards (1 to %1 each, default 200,10000).")
            .arg(MaxServers),
        QStringLiteral("n,..."), QStringLiteral("200,10000"));
    const QCommandLineOption atOnceOption(
        {QStringLiteral("a"), QStringLiteral("at-once")},
        QStringLiteral("Run at most <n> ping programs at once (default the client's, %1).")
            .arg(LatencyProbe::defaultSweepPingLimit),
        QStringLiteral("n"), QString::number(LatencyProbe::defaultSweepPingLimit));
    parser.addOption(roundsOption);
    parser.addOption(serversOption);
    parser.addOption(atOnceOption);
    parser.process(app);

    bool roundsValid = false;
    bool atOnceValid = false;
    const int roundCount = parser.value(roundsOption).toInt(&roundsValid);
    const int atOnce = parser.value(atOnceOption).toInt(&atOnceValid);
    const std::vector<int> counts = serverCounts(parser.value(serversOption));
    // An empty `counts` stands for an invalid --servers value, since a valid one holds at least
    // one number.
    if (!roundsValid || roundCount < 1 || !atOnceValid || atOnce < 1 || counts.empty()) {
        std::fprintf(stderr,
                     "bench_sweep: --rounds and --at-once need a number from 1 on, --servers numbers from 1 to %d\n",
                     MaxServers);
        return 2;
    }

    // The client's own ping program.
    const QString pingProgram = ClientSettings().pingProgram;
    out() << "machine: " << BenchFigures::machineDescription() << "\n";
    out() << "load average (1 min) at start: " << BenchFigures::loadAverage() << "\n";
    out() << "ping program: " << pingProgramDescription(pingProgram) << "\n";
    out() << "ping programs at once: at most " << atOnce << "\n";

    bool allComplete = true;
    // measureServers() stands on the left of && so that it runs for every count, even after an
    // earlier one was incomplete.
    for (const int count : counts)
        allComplete = measureServers(count, roundCount, atOnce, pingProgram) && allComplete;
    // Exits with 0 when all rounds finished and 1 when one ran into its limit; 2 is kept for wrong
    // options.
    return allComplete ? 0 : 1;
}
