#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// A location: the servers of a service that share a `server_group_id`. Its
// name and flag are those of its first server.
struct LocationGroup
{
    // The `server_group_id` its servers share.
    QJsonValue id;
    // The identity of that id (ServerRecords::identity).
    QString key;
    // Its servers in list order, each with `numberofserver`.
    QList<QJsonObject> servers;
    // What the search looks in, in lower case: the group's name and each
    // server's `server_name` and `server_ipv4`.
    QStringList searchTexts;

    const QJsonObject &first() const { return servers.first(); }
    // `numberofserver` of the group.
    int numberOfServers() const { return int(servers.size()); }
};

struct LocationGrouping
{
    // The given servers in their order, each with `numberofserver`, the
    // number of servers of its location.
    QJsonArray servers;
    // The locations in the order in which their first server appears.
    QList<LocationGroup> groups;
};

// Groups the servers by their `server_group_id`, compared as JSON values
// (1 and "1" are two locations; a missing id is null). Linear in the number
// of servers.
LocationGrouping groupByLocation(const QJsonArray &servers);

// The positions of the groups that `searchText` finds, in order: those whose
// name, or one of whose servers' `server_name` or `server_ipv4`, holds the
// text, ignoring case. Every group for an empty text.
QList<int> searchGroups(const QList<LocationGroup> &groups, const QString &searchText);
