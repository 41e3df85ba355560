/*
 * Keeps a sweep's records sorted by time and gives out lists that are views of them. A view shares
 * the records and skips entries whose arrival number reaches its count, so later additions leave
 * it unchanged. Server details are read only when a record becomes JSON.
 */
#include "smartlocations.h"

#include <QJsonValue>

#include <utility>

namespace {

// An undefined value would drop its key from the record; null keeps the key present.
QJsonValue valueOrNull(const QJsonObject &server, const QString &key)
{
    const QJsonValue value = server.value(key);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

} // namespace

SmartLocations::SmartLocations(std::shared_ptr<const SmartLocationRecords> records, qsizetype count)
    : m_records(std::move(records))
    , m_count(count)
{
    // Records that arrived after the first `count` are not part of this list.
    for (const auto &[key, entry] : m_records->m_entries) {
        // Entries come fastest first, so the first match is this list's fastest: with count 2 and
        // times 80, 50, 20 as they arrived, 20 is skipped and 50 taken.
        if (entry.arrival < m_count) {
            m_first = m_records->record(entry);
            break;
        }
    }
}

QJsonArray SmartLocations::toJsonArray() const
{
    QJsonArray list;
    if (!m_records)
        return list;
    for (const auto &[key, entry] : m_records->m_entries) {
        if (entry.arrival < m_count)
            list.append(m_records->record(entry));
    }
    return list;
}

SmartLocationRecords::SmartLocationRecords(QJsonArray servers)
    : m_servers(std::move(servers))
{
}

void SmartLocationRecords::add(int serverIndex, std::optional<int> time)
{
    // A lost request sorts as 9999 but keeps its empty time, which becomes null in JSON.
    m_entries.emplace(time.value_or(noAnswerTime), Entry{m_arrived++, serverIndex, time});
}

QJsonObject SmartLocationRecords::record(const Entry &entry) const
{
    const QJsonObject server = m_servers.at(entry.serverIndex).toObject();
    return QJsonObject{
        {QStringLiteral("id"), valueOrNull(server, QStringLiteral("id"))},
        {QStringLiteral("server_group_id"), valueOrNull(server, QStringLiteral("server_group_id"))},
        {QStringLiteral("server_name"), valueOrNull(server, QStringLiteral("server_name"))},
        {QStringLiteral("ip"), valueOrNull(server, QStringLiteral("server_ip"))},
        {QStringLiteral("flag"), valueOrNull(server, QStringLiteral("flag"))},
        {QStringLiteral("time"), entry.time ? QJsonValue(*entry.time) : QJsonValue(QJsonValue::Null)},
    };
}
