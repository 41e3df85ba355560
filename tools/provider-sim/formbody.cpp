/*
 * Splits a form body into pairs first and decodes afterwards, so an encoded "&" or "=" stays part
 * of its value.
 */
#include "formbody.h"

namespace {

QString decodeComponent(QByteArray component)
{
    // Must precede the percent-decoding: "a%2Bb+c" gives "a+b c", while the other order would lose
    // the real plus.
    component.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(component));
}

} // namespace

QHash<QString, QString> parseFormBody(const QByteArray &body)
{
    QHash<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        // A pair without "=" becomes a key with an empty value.
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.insert(decodeComponent(key), decodeComponent(value));
    }
    return fields;
}
