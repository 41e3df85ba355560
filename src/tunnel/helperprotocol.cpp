/*
 * Builds, writes and reads the line-framed JSON messages, and picks the socket path. Received
 * bytes go through nextLine, which checks the length, and then decode, which checks the form.
 */
#include "helperprotocol.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonValue>

QString HelperProtocol::socketPath()
{
    const QString named = qEnvironmentVariable("TAVRINVPN_HELPER_SOCKET");
    return named.isEmpty() ? QString(defaultSocketPath) : named;
}

QString HelperProtocol::tooLongReason()
{
    return QStringLiteral("The VPN configuration is too large: the VPN helper takes requests of at most %1 KiB.")
        .arg(longestMessage / 1024);
}

QJsonObject HelperProtocol::stopRequest(AfterStop after)
{
    QJsonObject request{{QStringLiteral("type"), Type::stop}};
    if (after == AfterStop::KeepBlocking)
        request.insert(keepBlocking, true);
    return request;
}

QByteArray HelperProtocol::encode(const QJsonObject &message)
{
    // Compact JSON escapes line feeds inside strings, so the one added here is the only one in the
    // message.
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
    // With 131072 bytes waiting and no line feed among them, the finished line would have at least
    // 131073, so it is refused without waiting for its end.
    if (!connection.canReadLine())
        return connection.bytesAvailable() >= longestMessage ? Framing::TooLong : Framing::Incomplete;
    // The whole line is waiting already: read without a limit, which would
    // set aside the limit's room for every line.
    line = connection.readLine();
    // An overlong line can also arrive whole, line feed included, and so pass the check above.
    if (line.size() > longestMessage)
        return Framing::TooLong;
    line.chop(1);
    return Framing::Line;
}
