#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <memory>
#include <optional>

class SmartLocationRecords;

// The smart location list as a sweep handed it over: records with the keys
// `id`, `server_group_id`, `server_name`, `ip`, `flag` and `time`, fastest
// first. A cheap copy: it shares the sweep's records and shows only those
// that had arrived when it was taken, so that handing one over costs nothing
// like the length of the list.
class SmartLocations
{
public:
    SmartLocations() = default;
    // The first `count` records to arrive in `records`.
    SmartLocations(std::shared_ptr<const SmartLocationRecords> records, qsizetype count);

    bool isEmpty() const { return m_count == 0; }
    qsizetype size() const { return m_count; }
    // The Smart Location; an empty object for an empty list.
    const QJsonObject &first() const { return m_first; }
    // The whole list, fastest first, built anew on each call.
    QJsonArray toJsonArray() const;

private:
    std::shared_ptr<const SmartLocationRecords> m_records;
    qsizetype m_count = 0;
    QJsonObject m_first;
};

// Every record of one sweep, kept in the order of the list: by `time`, a
// null time (a lost request) counting as 9999 like an error or a run's
// summary, and records of equal time in the order they arrived. That is the
// order a stable sort of all records gives, sorted again after every ended
// run as they arrived; here each record takes its place as it arrives, in
// logarithmic time. Records are only ever added.
class SmartLocationRecords
{
public:
    static constexpr int noAnswerTime = 9999;

    // `servers`: the sweep's server records, in the order the sweep was given them.
    explicit SmartLocationRecords(QJsonArray servers);

    // A record of the server at `serverIndex`; `time` in whole milliseconds,
    // none for a lost request.
    void add(int serverIndex, std::optional<int> time);
    // The number of records that have arrived.
    qsizetype size() const { return m_arrived; }

private:
    friend class SmartLocations;

    struct Entry
    {
        qsizetype arrival; // 0 for the first record to arrive
        int serverIndex;
        std::optional<int> time;
    };

    QJsonObject record(const Entry &entry) const;

    QJsonArray m_servers;
    // Keyed by the time that orders the list; a multimap puts a new entry
    // after those with an equal key, so ties keep the order of arrival.
    std::multimap<int, Entry> m_entries;
    qsizetype m_arrived = 0;
};
