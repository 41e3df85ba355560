#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Reading the server records of a service detail answer as the two server
// screens show them. The backend's values are taken as they come: any field
// may be missing or of another JSON type than the one it should have.
namespace ServerRecords {

// A value as text: a string as it is, a number in its decimal form ("12",
// "1.5"), true or false, an object or array as compact JSON, and nothing for
// null or a missing value (which would otherwise read as "null").
QString text(const QJsonValue &value);

// The same JSON values give the same identity and different ones different
// identities, without conversion: 1 and "1" differ, a missing value counts as
// null. Used as a hash key for group ids.
QString identity(const QJsonValue &value);

// Whether the record has a `flag` string at all (an empty one counts).
bool hasFlag(const QJsonObject &record);

} // namespace ServerRecords
