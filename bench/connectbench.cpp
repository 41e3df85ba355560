// Times the connection screen from the connect tap until it shows itself
// connected, with the real openvpn against an OpenVPN server of the provider
// simulation (run in this process, as the tests do), beside a bare openvpn
// with the same configuration and credentials until it prints
// "Initialization Sequence Completed". Prints figures only.
//
// Runs in namespaces of its own (tests/support/in-private-network): the
// simulation's servers need tun devices, and the screen's stop ends every
// OpenVPN process it can see.

#include "benchfigures.h"
#include "demosignin.h"

#include "app/clientservices.h"
#include "files/privatefile.h"
#include "providersimulation.h"
#include "screens/screenfactory.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "tunnel/openvpnprocesses.h"
#include "vpnservers.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using BenchFigures::fail;
using BenchFigures::out;

namespace {

constexpr qint64 ServiceId = 57;
constexpr int LoadLimitMs = 30000;
// A tunnel to a loopback server comes up within a few seconds; far beyond
// that a round is reported as failed instead of waiting forever.
constexpr int RoundLimitMs = 30000;
constexpr int SweepEndMs = 3000;
constexpr char CompletedMarker[] = "Initialization Sequence Completed";

// Runs the event loop until `condition` holds (checked every 5 ms) or the
// limit passes; true when it holds.
bool waitUntil(const std::function<bool()> &condition, int limitMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.hasExpired(limitMs))
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return condition();
}

// Whether an OpenVPN process runs, checked as the tunnel controller checks
// it; nullopt when the check could not be run.
std::optional<bool> openVpnRuns(const OpenVpnProcesses &processes)
{
    QObject receiver;
    std::optional<bool> answer;
    bool answered = false;
    processes.checkRunning(&receiver, [&](std::optional<bool> running) {
        answer = running;
        answered = true;
    });
    waitUntil([&] { return answered; }, RoundLimitMs);
    return answer;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every round starts with no earlier client on the server: a stopped client
// counts among the service's online devices until the server drops it, about
// five seconds after its exit notification.
bool waitUntilNoDeviceOnline(const QString &api, const SignedIn &account)
{
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(RoundLimitMs)) {
        QString error;
        const std::optional<QJsonObject> service = DemoSignIn::serviceDetail(api, account, ServiceId, &error);
        if (service && service->value(QLatin1String("onlineusers")).toInteger(-1) == 0)
            return true;
        pause(250);
    }
    return false;
}

// One round of the screen: the tap until connected, then the tap that
// disconnects and the wait until no OpenVPN process is left. The time, or
// nullopt when the tunnel did not come up.
std::optional<double> screenRound(ServiceDetailScreen &screen, const OpenVpnProcesses &processes)
{
    QElapsedTimer clock;
    std::optional<double> connectedMs;
    const QMetaObject::Connection watch = QObject::connect(&screen, &ServiceDetailScreen::stateChanged, &screen, [&] {
        if (screen.isConnected() && !connectedMs)
            connectedMs = clock.nsecsElapsed() / 1e6;
    });
    clock.start();
    screen.tapConnectButton();
    waitUntil([&] { return connectedMs.has_value() || (!screen.isConnecting() && !screen.isConnected()); },
              RoundLimitMs);
    QObject::disconnect(watch);
    if (screen.isConnected())
        screen.tapConnectButton();
    waitUntil([&] { return !screen.isConnected() && !screen.isConnecting(); }, RoundLimitMs);
    waitUntil([&] { return openVpnRuns(processes) == false; }, RoundLimitMs);
    return connectedMs;
}

// One round of a bare openvpn: its start until the marker on its output,
// then SIGTERM and its end. nullopt when the marker did not come.
std::optional<double> bareRound(const QString &ovpnPath, const QString &credentialsPath)
{
    QProcess openvpn;
    QByteArray output;
    QElapsedTimer clock;
    std::optional<double> completedMs;
    QObject::connect(&openvpn, &QProcess::readyReadStandardOutput, &openvpn, [&] {
        output += openvpn.readAllStandardOutput();
        if (!completedMs && output.contains(CompletedMarker))
            completedMs = clock.nsecsElapsed() / 1e6;
    });
    clock.start();
    openvpn.start(openvpnProgram(), {QStringLiteral("--config"), ovpnPath, QStringLiteral("--auth-user-pass"),
                                     credentialsPath});
    waitUntil([&] { return completedMs.has_value() || openvpn.state() == QProcess::NotRunning; }, RoundLimitMs);
    openvpn.terminate();
    if (!openvpn.waitForFinished(5000))
        openvpn.kill();
    openvpn.waitForFinished(5000);
    return completedMs;
}

std::vector<double> sorted(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir profile;
    // The screen is used without its view; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_connect"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the connection screen's connect tap until connected against a bare openvpn, inside namespaces of its own."));
    parser.addHelpOption();
    const QCommandLineOption roundsOption({QStringLiteral("r"), QStringLiteral("rounds")},
                                          QStringLiteral("Measure each figure <n> times (default 5)."),
                                          QStringLiteral("n"), QStringLiteral("5"));
    parser.addOption(roundsOption);
    parser.process(app);
    bool roundsValid = false;
    const int roundCount = parser.value(roundsOption).toInt(&roundsValid);
    if (!roundsValid || roundCount < 1) {
        std::fprintf(stderr, "bench_connect: --rounds needs a number from 1 on\n");
        return 2;
    }

    // The client's temporary folder (ovpn and credentials files), session
    // store and configuration go to a profile of this run.
    ClientSettings clientSettings = ClientSettings::fromEnvironment();
    clientSettings.configurationPath = profile.filePath(QStringLiteral("env"));
    clientSettings.sessionFilePath = profile.filePath(QStringLiteral("config/tavrinvpn/session.json"));
    clientSettings.runtimeFolder = profile.path();
    clientSettings.useCredentialStore = false;
    ClientServices client(clientSettings);
    if (openVpnRuns(client.openVpn()) != false)
        return fail(QStringLiteral("OpenVPN processes run here already (or pgrep failed); the screen's stop would end "
                                   "them. Run this inside namespaces of its own: tests/support/in-private-network %1")
                        .arg(QCoreApplication::applicationFilePath()));

    // The client's and the simulation's console lines (OpenVPN's output among
    // them) would drown the figures; warnings still show.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false\nprovider-sim.info=false"));
    SimulationSettings settings;
    settings.apiPort = 0;
    settings.flagPort = 0;
    settings.tlsFolder = profile.filePath(QStringLiteral("tls"));
    settings.simulationProgram = QStringLiteral(PROVIDER_SIM_PROGRAM);
    ProviderSimulation simulation;
    QString error;
    if (!simulation.start(settings, &error))
        return fail(error);

    const QString api = simulation.apiAddress().toString();
    const QUrl flags = simulation.flagAddress();
    const QString website = flags.scheme() + QStringLiteral("://") + flags.authority();
    error = writePrivateFile(clientSettings.configurationPath,
                             QStringLiteral("BASEURL=%1\nBASEURL_API=%2\n").arg(website, api).toUtf8());
    if (!error.isEmpty())
        return fail(error);
    const Configuration::LoadResult loaded = client.loadConfiguration();
    if (!loaded.ok())
        return fail(loaded.message);

    const std::optional<SignedIn> account =
        DemoSignIn::signIn(api, QStringLiteral("one@demo.test"), QStringLiteral("demo-one"), &error);
    if (!account)
        return fail(error);
    const std::optional<QJsonObject> service = DemoSignIn::serviceDetail(api, *account, ServiceId, &error);
    if (!service)
        return fail(error);
    bool stored = false;
    QObject storeReceiver;
    client.session().obtain(&storeReceiver, [&](SessionStore &store) {
        DemoSignIn::storeSession(store, *account, ServiceId);
        stored = true;
    });
    waitUntil([&] { return stored; }, LoadLimitMs);

    client.navigation().push(
        createScreen(client.context(), Screen::Kind::ServiceDetail, QVariant::fromValue(ServiceId)));
    auto *screen = qobject_cast<ServiceDetailScreen *>(client.navigation().top());
    if (!screen)
        return fail(QStringLiteral("the connection screen was not made"));
    const ServiceConnection &connection = screen->connection();
    if (!waitUntil([&] { return !screen->isLoading() && !connection.servers().isEmpty(); }, LoadLimitMs))
        return fail(QStringLiteral("the connection screen did not load the service: %1").arg(screen->problemText()));
    if (screen->isConnected())
        return fail(QStringLiteral("the connection screen shows a tunnel before the first tap"));
    // The load started the smart location sweep (a ping run per server, about
    // a second); it ends before the first round.
    pause(SweepEndMs);

    // The bare openvpn gets the configuration of the server the screen connects to.
    const QJsonObject server = connection.servers().at(connection.currentServerIndex()).toObject();
    const QString ovpnPath = profile.filePath(QStringLiteral("bare.ovpn"));
    const QString credentialsPath = profile.filePath(QStringLiteral("bare-credentials"));
    const QByteArray credentials = service->value(QLatin1String("username")).toString().toUtf8() + '\n'
                                   + service->value(QLatin1String("password")).toString().toUtf8() + '\n';
    for (const auto &[path, content] : {std::pair{ovpnPath, server.value(QLatin1String("ovpn")).toString().toUtf8()},
                                        std::pair{credentialsPath, credentials}}) {
        error = writePrivateFile(path, content);
        if (!error.isEmpty())
            return fail(error);
    }

    out() << "machine: " << BenchFigures::machineDescription() << "\n";
    out() << "load average (1 min) at start: " << BenchFigures::loadAverage() << "\n";
    out() << "openvpn: " << openvpnProgram() << " (" << BenchFigures::programVersion(openvpnProgram()) << ")\n";
    out() << "server: " << server.value(QLatin1String("server_name")).toString() << " on "
          << server.value(QLatin1String("server_ip")).toString() << " (the provider simulation's OpenVPN server); "
          << (roundCount == 1 ? QStringLiteral("1 round")
                              : QStringLiteral("median of %1 rounds, min in brackets").arg(roundCount))
          << "\n";
    out().flush();

    // Alternating, so that a change of the machine's load meets both alike.
    std::vector<double> screenMs;
    std::vector<double> bareMs;
    bool allComplete = true;
    const auto measure = [&](int round, const char *what, std::vector<double> &figures,
                             const std::function<std::optional<double>()> &run) {
        if (!waitUntilNoDeviceOnline(api, *account)) {
            out() << "round " << round << ": the server still counted an earlier client after " << RoundLimitMs
                  << " ms\n";
            allComplete = false;
        }
        if (const std::optional<double> ms = run()) {
            figures.push_back(*ms);
            return;
        }
        allComplete = false;
        out() << "round " << round << ": " << what << " did not connect within " << RoundLimitMs << " ms\n";
    };
    for (int i = 1; i <= roundCount; ++i) {
        measure(i, "the connection screen", screenMs, [&] { return screenRound(*screen, client.openVpn()); });
        measure(i, "the bare openvpn", bareMs, [&] { return bareRound(ovpnPath, credentialsPath); });
    }
    client.openVpn().killOpenVpn();

    const auto figure = [](const std::vector<double> &values) {
        return values.empty() ? QStringLiteral("none") : BenchFigures::medianAndMin(sorted(values), 0);
    };
    out() << "connection screen, connect tap until connected: " << figure(screenMs) << "\n";
    out() << "bare openvpn, start until \"" << CompletedMarker << "\": " << figure(bareMs) << "\n";
    return allComplete ? 0 : 1;
}
