#include "answerdecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace {

// The charset parameter of a Content-Type value, unquoted; empty when absent.
QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype equals = parts[i].indexOf('=');
        if (equals < 0 || parts[i].left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parts[i].mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Qt's reader accepts only an object or an array at the top level; a lone
// string or number is told apart from garbage by reading it as an array's
// only element.
bool isSingleJsonValue(const QByteArray &utf8)
{
    QJsonParseError error;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + utf8 + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

} // namespace

ApiResult decodeAnswer(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    QStringDecoder decoder(charset.isEmpty() ? "ISO-8859-1" : charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return ApiResult::failed(ApiResult::Failure::Unreadable);

    const QByteArray utf8 = text.toUtf8();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error == QJsonParseError::NoError)
        return document.isObject() ? ApiResult::answered(document.object())
                                   : ApiResult::failed(ApiResult::Failure::NotAnObject);
    return ApiResult::failed(isSingleJsonValue(utf8) ? ApiResult::Failure::NotAnObject : ApiResult::Failure::NotJson);
}
