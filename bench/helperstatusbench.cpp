// How long another user's status request to the privileged helper takes
// while one user's start waits for an nft that takes 10 seconds to put the
// block of traffic outside the tunnel in place, beside the same while nft
// answers at once. The real helper runs as its own process, with a stand-in
// OpenVPN (a shell script) and the system's nft behind a script that makes
// one call slow (tests/helper/controllednft.h). Prints figures only.
//
// Runs as the real root in namespaces of its own
// (tests/support/as-root-in-private-network): it acts as two users, and its
// nft changes only the packet filter of its own network.

#include "benchfigures.h"
#include "controllednft.h"
#include "helperclient.h"
#include "helperprocess.h"
#include "testcallers.h"
#include "tunnel/helperprotocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using BenchFigures::fail;
using BenchFigures::out;

namespace {

const QString standInOpenVpn = QStringLiteral("#!/bin/sh\n"
                                              "echo \"TUN/TAP device tunbench$$ opened\"\n"
                                              "echo 'Initialization Sequence Completed'\n"
                                              "while :; do sleep 1 & wait $!; done\n");

QJsonObject request(QLatin1StringView type)
{
    return {{QStringLiteral("type"), type}};
}

QJsonObject startRequest()
{
    return {{QStringLiteral("type"), HelperProtocol::Type::start},
            {QStringLiteral("profile"), QStringLiteral("client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n")},
            {QStringLiteral("username"), QStringLiteral("user")},
            {QStringLiteral("password"), QStringLiteral("secret")}};
}

// The next message on `socket`, waiting for it (30 s at most).
std::optional<QJsonObject> nextMessage(QLocalSocket &socket)
{
    QByteArray line;
    for (;;) {
        switch (HelperProtocol::nextLine(socket, line)) {
        case HelperProtocol::Framing::Line:
            return HelperProtocol::decode(line);
        case HelperProtocol::Framing::TooLong:
            return std::nullopt;
        case HelperProtocol::Framing::Incomplete:
            if (!socket.waitForReadyRead(30000))
                return std::nullopt;
            break;
        }
    }
}

struct Measurement
{
    std::vector<double> statusMs; // sorted
    bool allDuringSlowCall = true;
};

// One user starts (its nft slow when `slowNft`); another asks for its status
// `requests` times, one after the other, while that start waits.
std::optional<Measurement> measure(HelperProcess &helper, ControlledNft &nft, bool slowNft, int requests)
{
    // Connected before the other user's start, on a socket of its own, read
    // as soon as the answer is there (the test client looks for its
    // messages only every few milliseconds).
    QLocalSocket other;
    {
        const AssumedCaller assumed(TestCallers::otherMember);
        if (!assumed.isValid())
            return std::nullopt;
        other.connectToServer(helper.socketPath());
        if (!other.waitForConnected(5000))
            return std::nullopt;
    }
    if (!nextMessage(other)) // hello
        return std::nullopt;
    if (slowNft)
        nft.hangNextCall();
    HelperClient starting;
    if (!starting.connectAs(helper.socketPath(), TestCallers::member))
        return std::nullopt;
    starting.send(startRequest());
    if (slowNft && !QTest::qWaitFor([&] { return nft.hangBegan(); }, 5000))
        return std::nullopt;

    Measurement measurement;
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer clock;
        clock.start();
        other.write(HelperProtocol::encode(request(HelperProtocol::Type::status)));
        const std::optional<QJsonObject> answer = nextMessage(other);
        if (!answer || answer->value(QStringLiteral("type")).toString() != HelperProtocol::Type::state)
            return std::nullopt;
        measurement.statusMs.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    measurement.allDuringSlowCall = !slowNft || !nft.hangEnded();
    std::sort(measurement.statusMs.begin(), measurement.statusMs.end());

    if (!starting.waitFor(HelperProtocol::Type::started, 30000))
        return std::nullopt;
    starting.send(request(HelperProtocol::Type::stop));
    if (!starting.waitFor(HelperProtocol::Type::ended, 15000))
        return std::nullopt;
    return measurement;
}

QString figures(const Measurement &measurement)
{
    return QStringLiteral("median %1 ms, max %2 ms")
        .arg(BenchFigures::median(measurement.statusMs), 0, 'f', 2)
        .arg(measurement.statusMs.back(), 0, 'f', 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times another user's status request while one user's nft takes 10 s, beside a quick nft."));
    parser.addHelpOption();
    const QCommandLineOption requestsOption(QStringLiteral("requests"), QStringLiteral("Status requests per kind."),
                                            QStringLiteral("count"), QStringLiteral("20"));
    parser.addOption(requestsOption);
    parser.process(application);
    bool isNumber = false;
    const int requests = parser.value(requestsOption).toInt(&isNumber);
    if (!isNumber || requests < 1 || requests > 1000) {
        std::fprintf(stderr, "bench_helperstatus: --requests takes a number from 1 to 1000\n");
        return 2;
    }
    if (::geteuid() != 0)
        return fail(QStringLiteral("needs root in namespaces of its own: run it as "
                                   "tests/support/as-root-in-private-network build/bin/bench_helperstatus"));

    out() << BenchFigures::machineDescription() << ", load " << BenchFigures::loadAverage() << Qt::endl;
    ControlledNft nft;
    if (!nft.isMounted())
        return fail(QStringLiteral("cannot put the nft stand-in over /usr/sbin/nft (a mount namespace of its own?)"));
    QTemporaryDir folder;
    HelperProcess helper;
    if (!helper.startWithOpenVpn(TestCallers::trustedGroup, standInOpenVpn, folder.path()))
        return fail(QStringLiteral("the helper did not start"));

    const std::optional<Measurement> quick = measure(helper, nft, false, requests);
    const std::optional<Measurement> slow = measure(helper, nft, true, requests);
    if (!quick || !slow)
        return fail(QStringLiteral("a request went unanswered: %1").arg(helper.log().right(2000)));
    out() << "another user's status, " << requests << " requests one after the other:" << Qt::endl
          << "  while one user's nft takes 10 s: " << figures(*slow)
          << (slow->allDuringSlowCall ? "" : " (some answered only after that nft had ended)") << Qt::endl
          << "  while nft answers at once:       " << figures(*quick) << Qt::endl;
    return 0;
}
