// Starts and stops a tunnel through the built privileged helper many times
// (1,000 unless told) and prints what the helper and the client hold
// meanwhile: resident memory, open descriptors, threads, and the time a cycle
// takes. The helper runs as its own process, as systemd runs it; the client
// side is the client's own run of OpenVPN (OpenVpnRun over its
// HelperConnection), as a desktop user in the helper's group; the tunnel goes
// to a real OpenVPN server on the tests' way from a desktop to its VPN server
// (TestNetwork, VpnServerSide). Prints figures only.
//
// Runs as the real root in namespaces of its own
// (tests/support/as-root-in-private-network): the helper needs tun devices,
// routes and nftables, and the client side takes a desktop user's ids.

#include "benchfigures.h"
#include "processfootprint.h"

#include "files/clienttempfolder.h"
#include "helperprocess.h"
#include "nftables.h"
#include "testcallers.h"
#include "tunnel/openvpnmarkers.h"
#include "tunnel/openvpnprocesses.h"
#include "tunnel/openvpnrun.h"
#include "tunnel/ovpnconfigcheck.h"
#include "vpnserverside.h"
#include "vpnservers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include <unistd.h>

using BenchFigures::fail;
using BenchFigures::out;

namespace {

// Cycles before the first figures: the first tunnels fill caches and pools
// that later ones reuse.
constexpr int WarmUpCycles = 5;
// Figures every so many cycles; the cycle time is the median of that many.
constexpr int ReportEvery = 100;
// A tunnel to the server side comes up within a few seconds and goes down
// within one; far beyond that a cycle counts as failed.
constexpr int UpLimitMs = 30000;
constexpr int EndLimitMs = 15000;
// Before each reading of the figures: the helper notices the client's closed
// connection and its nft programs end.
constexpr int SettleMs = 500;
// After this many failed cycles in a row the helper is taken to have stopped
// bringing tunnels up, and the run ends.
constexpr int FailuresInARowLimit = 3;
// Growth over the run beyond these is flagged: descriptors and threads are
// counts that a clean cycle leaves as it found them; memory moves by a few
// hundred kB as allocators keep freed pages.
constexpr qint64 MemoryGrowthLimitKb = 2048;
constexpr double SlowdownLimit = 0.5; // of the first cycles' median time
// How many of the helper's journal lines and of a run's output lines are kept
// to show with a failure.
constexpr int KeptLines = 12;

volatile std::sig_atomic_t interrupted = 0;

void keepLast(QStringList &lines, const QString &line)
{
    lines.append(line);
    if (lines.size() > KeptLines)
        lines.removeFirst();
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Cycle
{
    std::optional<double> upMs;  // from the start until the tunnel was up
    std::optional<double> endMs; // from the start until the run's end
    QString problem;             // empty for a cycle that went as it should
    QStringList lastLines;       // of OpenVPN's output, for a failed cycle
};

// One cycle as the connection screen makes it: the start, OpenVPN's output
// read until the tunnel is up ("Initialization Sequence Completed", read by
// the client's marker rules), the stop of this run, and its end.
Cycle runCycle(OpenVpnProcesses &processes, const OpenVpnRun::Request &request, int &runsAlive)
{
    Cycle cycle;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QElapsedTimer clock;
    const auto elapsedMs = [&clock] { return clock.nsecsElapsed() / 1e6; };
    const auto failWith = [&cycle](const QString &problem) {
        if (cycle.problem.isEmpty())
            cycle.problem = problem;
    };

    auto *run = new OpenVpnRun(processes, processes.killsStarted());
    ++runsAlive;
    QObject::connect(run, &QObject::destroyed, [&runsAlive] { --runsAlive; });
    QObject::connect(run, &OpenVpnRun::outputLine, &loop, [&, run](const QString &line) {
        keepLast(cycle.lastLines, line);
        if (!cycle.upMs && OpenVpnMarkers::find(line).kind == OpenVpnMarkers::Finding::Kind::Connected) {
            cycle.upMs = elapsedMs();
            run->end();
            limit.start(EndLimitMs);
        }
    });
    QObject::connect(run, &OpenVpnRun::errorLine, &loop, [&](const QString &line) { keepLast(cycle.lastLines, line); });
    QObject::connect(run, &OpenVpnRun::failedToStart, &loop, [&](const QString &problem) {
        failWith(QStringLiteral("the start failed: %1").arg(problem));
        loop.quit(); // a run that failed to start does not end
    });
    QObject::connect(run, &OpenVpnRun::ended, &loop, [&] {
        cycle.endMs = elapsedMs();
        if (!cycle.upMs)
            failWith(QStringLiteral("OpenVPN ended before the tunnel was up"));
        loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, [&, run] {
        if (cycle.upMs) {
            failWith(QStringLiteral("the run did not end within %1 ms of its stop").arg(EndLimitMs));
            loop.quit();
            return;
        }
        failWith(QStringLiteral("the tunnel was not up within %1 ms").arg(UpLimitMs));
        run->end();
        limit.start(EndLimitMs);
    });

    clock.start();
    limit.start(UpLimitMs);
    run->start(request);
    loop.exec();
    return cycle;
}

struct Sample
{
    QString label;
    ProcessFootprint helper;
    ProcessFootprint client;
    std::optional<double> cycleMs; // medians of the cycles since the last sample
    std::optional<double> upMs;
    std::optional<double> stopMs;
};

std::optional<double> medianOf(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    return BenchFigures::median(values);
}

QString milliseconds(const std::optional<double> &ms)
{
    return ms ? QString::number(*ms, 'f', 0) : QStringLiteral("-");
}

void printHeading()
{
    out() << QStringLiteral("%1 | %2 %3 %4 | %5 %6 %7 | %8 %9 %10\n")
                 .arg(QStringLiteral("cycle"), -6)
                 .arg(QStringLiteral("helper kB"), 10)
                 .arg(QStringLiteral("fds"), 4)
                 .arg(QStringLiteral("thr"), 4)
                 .arg(QStringLiteral("client kB"), 10)
                 .arg(QStringLiteral("fds"), 4)
                 .arg(QStringLiteral("thr"), 4)
                 .arg(QStringLiteral("cycle ms"), 9)
                 .arg(QStringLiteral("up ms"), 6)
                 .arg(QStringLiteral("stop ms"), 8);
}

void printSample(const Sample &sample)
{
    out() << QStringLiteral("%1 | %2 %3 %4 | %5 %6 %7 | %8 %9 %10\n")
                 .arg(sample.label, -6)
                 .arg(sample.helper.residentKb, 10)
                 .arg(sample.helper.descriptors, 4)
                 .arg(sample.helper.threads, 4)
                 .arg(sample.client.residentKb, 10)
                 .arg(sample.client.descriptors, 4)
                 .arg(sample.client.threads, 4)
                 .arg(milliseconds(sample.cycleMs), 9)
                 .arg(milliseconds(sample.upMs), 6)
                 .arg(milliseconds(sample.stopMs), 8);
    out().flush();
}

// One row of the closing table: the figure at the start, at the end, the
// growth, and GROWTH where it is beyond `limit`.
void printGrowth(const QString &figure, double first, double last, double limit, int decimals = 0)
{
    const double growth = last - first;
    out() << QStringLiteral("%1 %2 %3 %4%5\n")
                 .arg(figure, -28)
                 .arg(QString::number(first, 'f', decimals), 10)
                 .arg(QString::number(last, 'f', decimals), 10)
                 .arg((growth >= 0 ? QStringLiteral("+") : QString()) + QString::number(growth, 'f', decimals), 10)
                 .arg(growth > limit ? QStringLiteral("  GROWTH") : QString());
}

// Whether this process sees a network of its own: nothing but loopback
// before the test network is made.
bool inPrivateNetwork()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    return std::all_of(interfaces.cbegin(), interfaces.cend(), [](const QNetworkInterface &interface) {
        return interface.type() == QNetworkInterface::Loopback;
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_helper_soak"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Starts and stops a tunnel through the built helper <cycles> times (default 1000) and prints the helper's and "
        "the client's memory, descriptors, threads and time per cycle. As root in namespaces of its own: "
        "tests/support/as-root-in-private-network bench_helper_soak [cycles]"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("cycles"), QStringLiteral("How many cycles to measure (default 1000)."));
    parser.process(app);
    int cycleCount = 1000;
    if (!parser.positionalArguments().isEmpty()) {
        bool valid = false;
        cycleCount = parser.positionalArguments().first().toInt(&valid);
        if (!valid || cycleCount < 1 || parser.positionalArguments().size() > 1) {
            std::fprintf(stderr, "bench_helper_soak: the one argument is a number of cycles from 1 on\n");
            return 2;
        }
    }
    if (::geteuid() != 0 || !inPrivateNetwork())
        return fail(QStringLiteral("needs the real root in a network of its own, where it makes the test network: "
                                   "tests/support/as-root-in-private-network %1")
                        .arg(QCoreApplication::applicationFilePath()));
    // An interrupted run still prints its closing figures.
    std::signal(SIGINT, [](int) { interrupted = 1; });

    // The helper's hook and the client would print every line of OpenVPN's
    // output; warnings still show.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));

    QString error;
    VpnServerSide serverSide;
    // What providers push: all traffic into the tunnel and a keepalive, so
    // that every cycle also sets and takes down the tunnel's routes, the
    // hook's IPv6 route and the helper's traffic check (its pings of the
    // gateway inside the tunnel).
    if (!serverSide.start({{QStringLiteral("redirect-gateway def1"), QStringLiteral("ping 10"),
                            QStringLiteral("ping-restart 60")}},
                          &error))
        return fail(error);
    HelperProcess helper;
    // No systemd-resolved here: the hook says so and the tunnel goes on.
    if (!helper.start(TestCallers::trustedGroup, QStringLiteral("unix:path=/nonexistent/bus"), {}, &error))
        return fail(error);
    // The helper's journal is read as it comes (else it would pile up in this
    // process and count as the client's memory); its last lines are kept.
    QStringList helperLines;
    const auto readJournal = [&] {
        for (const QByteArray &line : helper.process.readAllStandardError().split('\n')) {
            if (!line.isEmpty())
                keepLast(helperLines, QString::fromUtf8(line));
        }
        helper.process.readAllStandardOutput();
    };
    QObject::connect(&helper.process, &QProcess::readyReadStandardError, &helper.process, readJournal);
    QObject::connect(&helper.process, &QProcess::readyReadStandardOutput, &helper.process, readJournal);
    const pid_t helperPid = pid_t(helper.process.processId());

    // The client's files would go to a folder only root may enter: the
    // client's own OpenVPN, its way when no helper answers, cannot start.
    const QTemporaryDir clientFolder;
    const ClientTempFolder tempFolder(clientFolder.path());
    OpenVpnProcesses processes(clientFolder.path(), tempFolder, helper.socketPath());
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(serverSide.clientProfile(0));
    if (!verdict.refusal.isEmpty())
        return fail(QStringLiteral("the client refuses the server's profile: %1").arg(verdict.refusal));
    const OpenVpnRun::Request request{tempFolder.filePath(QStringLiteral("1.ovpn")), verdict.runnable,
                                      verdict.verbosity, QStringLiteral("soak-user"),
                                      QStringLiteral("soak-password")};

    out() << "machine: " << BenchFigures::machineDescription() << "\n";
    out() << "load average (1 min) at start: " << BenchFigures::loadAverage() << "\n";
    out() << "openvpn: " << openvpnProgram() << " (" << BenchFigures::programVersion(openvpnProgram()) << ")\n";
    out() << "helper: " << HELPER_PROGRAM << " (pid " << helperPid << "); server "
          << TestNetwork::serverAddress(0).toString() << " port 1194 on the test network's server side; client uid "
          << TestCallers::member.uid << " in the helper's group\n";
    out() << cycleCount << " cycles (start, up, stop, end) after " << WarmUpCycles
          << " of warm-up; figures after the warm-up, every " << ReportEvery
          << " cycles and at the end; times are medians of the cycles since the row before\n";
    out().flush();

    int runsAlive = 0;
    int failures = 0;
    int failuresInARow = 0;
    int cyclesDone = 0;
    std::vector<double> cycleMs;
    std::vector<double> upMs;
    std::vector<double> stopMs;
    std::optional<double> firstWindowMs;
    std::vector<Sample> samples;
    bool broken = false;

    // Reads the figures once the helper has settled; nullopt when it is gone.
    const auto takeSample = [&](const QString &label) -> std::optional<Sample> {
        pause(SettleMs);
        const std::optional<ProcessFootprint> helperFigures = ProcessFootprint::of(helperPid);
        const std::optional<ProcessFootprint> clientFigures = ProcessFootprint::of(::getpid());
        if (!helperFigures || !clientFigures)
            return std::nullopt;
        Sample sample{label, *helperFigures, *clientFigures, medianOf(cycleMs), medianOf(upMs), medianOf(stopMs)};
        cycleMs.clear();
        upMs.clear();
        stopMs.clear();
        return sample;
    };

    for (int cycle = 1 - WarmUpCycles; cycle <= cycleCount && !interrupted && !broken; ++cycle) {
        if (helper.process.state() != QProcess::Running) {
            out() << "cycle " << cycle << ": the helper is gone; last journal lines:\n  " << helperLines.join(u"\n  ")
                  << "\n";
            broken = true;
            break;
        }
        Cycle result;
        {
            const AssumedCaller user(TestCallers::member);
            result = runCycle(processes, request, runsAlive);
        }
        if (result.problem.isEmpty()) {
            failuresInARow = 0;
            cycleMs.push_back(*result.endMs);
            upMs.push_back(*result.upMs);
            stopMs.push_back(*result.endMs - *result.upMs);
        } else {
            ++failures;
            out() << "cycle " << cycle << " failed: " << result.problem << "; OpenVPN's last lines:\n  "
                  << result.lastLines.join(u"\n  ") << "\n  the helper's last journal lines:\n  "
                  << helperLines.join(u"\n  ") << "\n";
            out().flush();
            // Whatever the failed cycle left is ended before the next.
            if (!helper.stopRuns(TestCallers::member))
                out() << "  a run of the client's user was still there 15 s after a stop\n";
            broken = ++failuresInARow >= FailuresInARowLimit;
        }
        if (cycle >= 1)
            cyclesDone = cycle;

        const bool warmedUp = cycle == 0;
        const bool report = cycle > 0 && (cycle % ReportEvery == 0 || cycle == cycleCount);
        if (!warmedUp && !report)
            continue;
        if (cycle > 0 && !firstWindowMs)
            firstWindowMs = medianOf(cycleMs);
        const std::optional<Sample> sample = takeSample(warmedUp ? QStringLiteral("start") : QString::number(cycle));
        if (!sample) {
            out() << "cycle " << cycle << ": the helper's figures cannot be read (it is gone)\n";
            broken = true;
            break;
        }
        if (samples.empty())
            printHeading();
        samples.push_back(*sample);
        printSample(*sample);
    }
    // An interrupted or broken run ends with what it has.
    if (!samples.empty() && samples.back().label != QString::number(cyclesDone) && cyclesDone > 0) {
        if (!firstWindowMs)
            firstWindowMs = medianOf(cycleMs);
        if (const std::optional<Sample> sample = takeSample(QString::number(cyclesDone))) {
            samples.push_back(*sample);
            printSample(*sample);
        }
    }
    if (interrupted)
        out() << "interrupted after " << cyclesDone << " cycles\n";

    if (samples.size() >= 2) {
        const Sample &first = samples.front();
        const Sample &last = samples.back();
        out() << "\n"
              << QStringLiteral("%1 %2 %3 %4\n")
                     .arg(QStringLiteral("over %1 cycles").arg(cyclesDone), -28)
                     .arg(QStringLiteral("start"), 10)
                     .arg(QStringLiteral("end"), 10)
                     .arg(QStringLiteral("growth"), 10);
        printGrowth(QStringLiteral("helper resident memory (kB)"), first.helper.residentKb, last.helper.residentKb,
                    MemoryGrowthLimitKb);
        printGrowth(QStringLiteral("helper descriptors"), first.helper.descriptors, last.helper.descriptors, 0);
        printGrowth(QStringLiteral("helper threads"), first.helper.threads, last.helper.threads, 0);
        printGrowth(QStringLiteral("client resident memory (kB)"), first.client.residentKb, last.client.residentKb,
                    MemoryGrowthLimitKb);
        printGrowth(QStringLiteral("client descriptors"), first.client.descriptors, last.client.descriptors, 0);
        printGrowth(QStringLiteral("client threads"), first.client.threads, last.client.threads, 0);
        // The first cycles' median against the last: the warm-up's few
        // cycles are too few to compare with.
        if (firstWindowMs && last.cycleMs)
            printGrowth(QStringLiteral("median cycle time (ms)"), *firstWindowMs, *last.cycleMs,
                        *firstWindowMs * SlowdownLimit);
    }

    out() << "\nfailed cycles: " << failures << "\n";
    out() << "client's runs not yet deleted: " << runsAlive << "\n";
    const QStringList folders = helper.runFolders();
    out() << "run folders left in the helper's state folder: "
          << (folders.isEmpty() ? QStringLiteral("none") : folders.join(QStringLiteral(", "))) << "\n";
    QElapsedTimer tableClock;
    tableClock.start();
    const bool tableAtOnce = !Nftables::hasHelperTable();
    bool tableGone = tableAtOnce;
    while (!tableGone && !tableClock.hasExpired(5000)) {
        pause(50);
        tableGone = !Nftables::hasHelperTable();
    }
    out() << "nftables table inet tavrinvpn after the last stop: "
          << (tableAtOnce ? QStringLiteral("gone")
              : tableGone ? QStringLiteral("gone %1 ms after the run's end").arg(tableClock.elapsed())
                          : QStringLiteral("STILL THERE 5 s after the run's end"))
          << "\n";
    out() << "helper's end (SIGTERM): exit code " << helper.terminate() << "\n";
    return failures == 0 && !broken ? 0 : 1;
}
