#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The fields of an application/x-www-form-urlencoded body: pairs joined by
// "&", key and value split at the first "=", "+" read as a space, "%XX" as
// the byte XX, and the bytes decoded as UTF-8. A key given twice keeps its
// last value, as the provider's framework does.
QHash<QString, QString> parseFormBody(const QByteArray &body);
