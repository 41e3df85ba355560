#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class QHttpServerRequest;

// What the simulation's pages read from a request.

// The value of a header, found regardless of letter case; empty when missing.
QByteArray requestHeader(const QHttpServerRequest &request, const QByteArray &name);

// The form fields of a POST body; a body of another type has none.
QHash<QString, QString> formFields(const QHttpServerRequest &request);

// The fields of the query, read as a browser's form encodes them ("+" is a space).
QHash<QString, QString> queryFields(const QHttpServerRequest &request);

// The token of an "Authorization: Bearer" header; empty for none or another scheme.
QString bearerToken(const QHttpServerRequest &request);
