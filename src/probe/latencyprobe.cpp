#include "latencyprobe.h"

#include "pingrun.h"
#include "pingrunqueue.h"

#include <QPointer>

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
    auto *run = new PingRun(m_pingProgram, address);
    const QPointer<QObject> target(receiver);
    auto complete = [run, target, done](const QString &quality) {
        run->stop();
        run->deleteLater();
        if (target)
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
