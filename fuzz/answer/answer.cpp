// A backend answer as the screens read it: decodeAnswer over the body with
// its Content-Type, then the shared rules (Envelope, entryId, usableServers)
// over what the services and servers screens take from it. The input is the
// Content-Type value, a line feed, and the body.

#include "api/answerdecoding.h"
#include "api/answerreading.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

#include <QJsonArray>

namespace {

void checkEntryId(const QJsonObject &entry)
{
    const std::optional<qint64> id = entryId(entry);
    if (!id)
        return;
    // Only a number that is that very whole number.
    const QJsonValue value = entry.value(QLatin1String("id"));
    FUZZ_CHECK(value.isDouble());
    FUZZ_CHECK(value.toDouble() == double(*id));
}

void checkUsableServers(const QJsonArray &servers)
{
    const QJsonArray usable = usableServers(servers);
    // The usable ones are some of the entries, in their order.
    qsizetype at = 0;
    for (const QJsonValue &server : usable) {
        while (at < servers.size() && servers.at(at) != server)
            ++at;
        FUZZ_CHECK(at < servers.size());
        ++at;
        FUZZ_CHECK(server.isObject());
        const QJsonObject record = server.toObject();
        FUZZ_CHECK(record.value(QLatin1String("status")) == QJsonValue(QLatin1String("Online")));
        FUZZ_CHECK(record.value(QLatin1String("server_status")) != QJsonValue(QLatin1String("Disabled")));
        checkEntryId(record);
    }
}

} // namespace

void FuzzTargets::answer(QByteArrayView input)
{
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = input.first(lineEnd < 0 ? 0 : lineEnd).toByteArray();
    const QByteArray body = input.sliced(lineEnd + 1).toByteArray();

    const ApiResult result = decodeAnswer(body, contentType);
    // An answer, or a failure with a sentence for the user: never both, never neither.
    FUZZ_CHECK(result.hasAnswer() == (result.failure == ApiResult::Failure::None));
    FUZZ_CHECK(result.hasAnswer() == result.failureMessage.isEmpty());
    if (!result.hasAnswer()) {
        FUZZ_CHECK(result.failureMessage.endsWith(u'.') && !result.failureMessage.contains(u'\n'));
        return;
    }

    // Success is the JSON value true, never a text or a number that reads so.
    const QJsonObject &answer = *result.answer;
    if (Envelope::isSuccess(answer))
        FUZZ_CHECK(answer.value(QLatin1String("success")) == QJsonValue(true));

    // The services list (`services.data`), a service's detail (`service` and its `server`).
    const QJsonObject services = answer.value(QLatin1String("services")).toObject();
    for (const QJsonValue &entry : services.value(QLatin1String("data")).toArray())
        checkEntryId(entry.toObject());
    const QJsonObject service = answer.value(QLatin1String("service")).toObject();
    checkEntryId(service);
    checkUsableServers(service.value(QLatin1String("server")).toArray());
}
