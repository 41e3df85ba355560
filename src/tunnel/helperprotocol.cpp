#include "helperprotocol.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonValue>

QString HelperProtocol::socketPath()
{
    const QString named = qEnvironmentVariable("TAVRINVPN_HELPER_SOCKET");
    return named.isEmpty() ? QString(defaultSocketPath) : named;
}

QByteArray HelperProtocol::encode(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> HelperProtocol::decode(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject message = document.object();
    if (!message.value(QLatin1StringView("type")).isString())
        return std::nullopt;
    return message;
}

HelperProtocol::Framing HelperProtocol::nextLine(QIODevice &connection, QByteArray &line)
{
    if (!connection.canReadLine())
        return connection.bytesAvailable() >= longestMessage ? Framing::TooLong : Framing::Incomplete;
    // At most longestMessage bytes: readLine keeps one byte of its limit for a NUL.
    line = connection.readLine(longestMessage + 1);
    if (!line.endsWith('\n'))
        return Framing::TooLong;
    line.chop(1);
    return Framing::Line;
}
