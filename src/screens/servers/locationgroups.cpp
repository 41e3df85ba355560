/*
 * Sorts a flat server list into locations and searches those by text. Grouping takes two passes,
 * since each server record carries the size of its whole group, known only after the last server
 * has been seen. The lower-case texts gathered on the way are what searchGroups later matches
 * against.
 */
#include "locationgroups.h"

#include "screens/serverchoice/serverrecords.h"

#include <QHash>

#include <algorithm>

namespace {

QString searchText(const QJsonObject &record, QLatin1String key)
{
    return ServerRecords::text(record.value(key)).toLower();
}

} // namespace

LocationGrouping groupByLocation(const QJsonArray &servers)
{
    const QLatin1String groupIdKey("server_group_id");

    // The group of each server, found through a hash of the ids' identities.
    LocationGrouping grouping;
    // Groups are numbered by first appearance: ids 5, 8, 5 give groupOfServer 0, 1, 0 and counts
    // 2, 1.
    QHash<QString, int> groupOfKey;
    QList<int> groupOfServer;
    groupOfServer.reserve(servers.size());
    for (const QJsonValue &entry : servers) {
        const QJsonObject server = entry.toObject();
        const QJsonValue id = server.value(groupIdKey);
        const QString key = ServerRecords::identity(id);
        auto found = groupOfKey.constFind(key);
        if (found == groupOfKey.constEnd()) {
            found = groupOfKey.insert(key, int(grouping.groups.size()));
            // The location's name is taken from its first server only; a different name on a later
            // one is not searchable.
            grouping.groups.append({id, key, {}, {searchText(server, QLatin1String("server_group_name"))}});
        }
        groupOfServer.append(*found);
    }

    QList<int> counts(grouping.groups.size(), 0);
    for (int group : std::as_const(groupOfServer))
        ++counts[group];

    for (int index = 0; index < servers.size(); ++index) {
        LocationGroup &group = grouping.groups[groupOfServer.at(index)];
        QJsonObject server = servers.at(index).toObject();
        server.insert(QLatin1String("numberofserver"), counts.at(groupOfServer.at(index)));
        grouping.servers.append(server);
        group.searchTexts << searchText(server, QLatin1String("server_name"))
                          << searchText(server, QLatin1String("server_ipv4"));
        // The record is moved away here, so the copy and the search texts must be taken before.
        group.servers.append(std::move(server));
    }
    return grouping;
}

QList<int> searchGroups(const QList<LocationGroup> &groups, const QString &searchText)
{
    const QString wanted = searchText.toLower();
    QList<int> found;
    for (int group = 0; group < groups.size(); ++group) {
        const QStringList &texts = groups.at(group).searchTexts;
        // An empty search finds every group; otherwise one text containing the wanted part is
        // enough, so "FRA" finds "Frankfurt".
        if (wanted.isEmpty() || std::any_of(texts.begin(), texts.end(), [&](const QString &text) {
                return text.contains(wanted);
            }))
            found.append(group);
    }
    return found;
}
