#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Reading answers: the envelope and the usable servers, the same for every screen.
namespace Envelope {

// True only when `success` is the JSON value true.
bool isSuccess(const QJsonObject &answer);
// `message` when it is a string; empty otherwise.
QString message(const QJsonObject &answer);

} // namespace Envelope

// The `id` of an entry (a service, a server, a user) when it is a whole
// number; nullopt for any other value (a string, a fraction, a number beyond
// 64 bits, nothing).
std::optional<qint64> entryId(const QJsonObject &entry);

// The server entries whose `status` is exactly "Online" and whose
// `server_status` is not exactly "Disabled" (a missing one is not), in their
// order. Entries that are not objects are dropped.
QJsonArray usableServers(const QJsonArray &servers);

// The address of a server record's flag picture: "https:" followed by its
// `flag`, an address without its scheme ("//cdn.example/flags/de.svg"). Empty,
// so that nothing is fetched, when `flag` is not a string, is empty, or would
// not make a whole HTTPS address of a host: one that names another scheme
// ("http://..."), a path without a host ("/etc/passwd", "de.svg"), a user
// name, or characters that an address cannot hold.
QString flagAddress(const QJsonObject &server);
