#include "latencyprobe.h"

#include "pingrun.h"

#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr int NoAnswerTime = 9999;

QJsonValue valueOrNull(const QJsonObject &server, const QString &key)
{
    const QJsonValue value = server.value(key);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

QJsonObject smartLocationRecord(const QJsonObject &server, const QJsonValue &time)
{
    return QJsonObject{
        {QStringLiteral("id"), valueOrNull(server, QStringLiteral("id"))},
        {QStringLiteral("server_group_id"), valueOrNull(server, QStringLiteral("server_group_id"))},
        {QStringLiteral("server_name"), valueOrNull(server, QStringLiteral("server_name"))},
        {QStringLiteral("ip"), valueOrNull(server, QStringLiteral("server_ip"))},
        {QStringLiteral("flag"), valueOrNull(server, QStringLiteral("flag"))},
        {QStringLiteral("time"), time},
    };
}

QJsonValue recordTime(const PingEvent &event)
{
    switch (event.kind) {
    case PingEvent::Kind::Reply:
        return event.roundTripMs;
    case PingEvent::Kind::Timeout:
        return QJsonValue(QJsonValue::Null);
    case PingEvent::Kind::Error:
    case PingEvent::Kind::Summary:
        break;
    }
    return NoAnswerTime;
}

// A null time (a time-out) sorts with the records of servers that never answered.
int sortTime(const QJsonValue &record)
{
    const QJsonValue time = record.toObject().value(QStringLiteral("time"));
    return time.isNull() ? NoAnswerTime : time.toInt();
}

void sortByTime(QJsonArray &records)
{
    std::vector<QJsonValue> sorted(records.begin(), records.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QJsonValue &a, const QJsonValue &b) { return sortTime(a) < sortTime(b); });
    records = QJsonArray();
    for (const QJsonValue &record : sorted)
        records.append(record);
}

// Starts the first run now and each next one at a later turn of the event
// loop: starting a program takes milliseconds, and starting hundreds in one
// handler would freeze the window for seconds. The runs are the receiver's
// children: once it is gone, so are they, and no later turn comes.
void startOnePerTurn(const std::shared_ptr<std::deque<PingRun *>> &runs, QObject *receiver)
{
    PingRun *run = runs->front();
    runs->pop_front();
    run->start();
    if (!runs->empty())
        QTimer::singleShot(0, receiver, [runs, receiver] { startOnePerTurn(runs, receiver); });
}

// A run that has delivered what it was for leaves its receiver's children and
// goes at the next turn: its own handler is still on the stack, and the
// receiver's callback, which comes next, may end the receiver.
void release(PingRun *run)
{
    run->setParent(nullptr);
    run->deleteLater();
}

} // namespace

LatencyProbe::LatencyProbe(QString pingProgram)
    : m_pingProgram(std::move(pingProgram))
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
        release(run);
        done(quality);
    };
    QObject::connect(run, &PingRun::event, run, [complete](const PingEvent &event) {
        complete(event.kind == PingEvent::Kind::Reply ? qualityClass(event.roundTripMs) : QString());
    });
    // Reached only when the run ended without any event.
    QObject::connect(run, &PingRun::finished, run, [complete] { complete(QString()); });
    run->start();
}

bool LatencyProbe::smartLocationSweep(const QJsonArray &servers, QObject *receiver,
                                      const std::function<void(const QJsonArray &)> &onUpdate) const
{
    if (servers.isEmpty())
        return false;
    onUpdate(QJsonArray{smartLocationRecord(servers.first().toObject(), NoAnswerTime)});

    // All runs of this sweep add to one list; they share the one event loop.
    auto results = std::make_shared<QJsonArray>();
    auto runs = std::make_shared<std::deque<PingRun *>>();
    for (const QJsonValue &entry : servers) {
        const QJsonObject server = entry.toObject();
        auto *run = new PingRun(m_pingProgram, server.value(QStringLiteral("server_ip")).toString(), receiver);
        QObject::connect(run, &PingRun::event, run, [results, server](const PingEvent &event) {
            results->append(smartLocationRecord(server, recordTime(event)));
        });
        QObject::connect(run, &PingRun::finished, run, [run, results, onUpdate] {
            release(run);
            if (results->isEmpty())
                return;
            sortByTime(*results);
            onUpdate(*results);
        });
        runs->push_back(run);
    }
    startOnePerTurn(runs, receiver);
    return true;
}
