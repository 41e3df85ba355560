#include "latencyprobe.h"

#include "pingrun.h"
#include "pingrunqueue.h"


LatencyProbe::LatencyProbe(QString pingProgram, int sweepPingLimit)
    : m_pingProgram(std::move(pingProgram))
    , m_sweepQueue(std::make_shared<PingRunQueue>(sweepPingLimit))
{
}

QString LatencyProbe::qualityClass(int roundTripMs)
{
    if (roundTripMs < 200)
        return QStringLiteral("vgood");
    if (roundTripMs < 500)
        return QStringLiteral("average");
    return QStringLiteral("poor");
}

void LatencyProbe::qualityProbe(const QString &address, QObject *receiver,
                                const std::function<void(const QString &)> &done) const
{
    auto *run = new PingRun(m_pingProgram, address, receiver);
    auto complete = [run, done](const QString &quality) {
        run->stop();
        // Off the receiver's children, and gone at the next turn: this handler
        // is still on the run's stack, and `done` may end the receiver.
        run->setParent(nullptr);
        run->deleteLater();
        done(quality);
    };
    QObject::connect(run, &PingRun::event, run, [complete](const PingEvent &event) {
        complete(event.kind == PingEvent::Kind::Reply ? qualityClass(event.roundTripMs) : QString());
    });
    // Reached only when the run ended without any event.
    QObject::connect(run, &PingRun::finished, run, [complete] { complete(QString()); });
    run->start();
}

std::unique_ptr<SmartLocationSweep> LatencyProbe::smartLocationSweep(const QJsonArray &servers,
                                                                   SmartLocationSweep::Update onUpdate)
{
    if (servers.isEmpty())
        return nullptr;
    return std::make_unique<SmartLocationSweep>(servers, m_pingProgram, m_sweepQueue, std::move(onUpdate));
}
