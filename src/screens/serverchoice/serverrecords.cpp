#include "serverrecords.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ServerRecords {

QString text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Whole numbers without a fraction (an id of 12 reads "12", not "12.0").
        return value.toVariant().toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QString identity(const QJsonValue &value)
{
    // Compact JSON keeps the type apart (1 against "1") and writes an
    // object's keys in one order; wrapped in an array so that every value,
    // not only objects and arrays, is a whole document.
    const QJsonValue known = value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
    return QString::fromUtf8(QJsonDocument(QJsonArray{known}).toJson(QJsonDocument::Compact));
}

bool hasFlag(const QJsonObject &record)
{
    return record.value(QLatin1String("flag")).isString();
}

} // namespace ServerRecords
