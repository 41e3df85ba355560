/*
 * Matches a line against the reply, time-out, summary and error patterns in that order and returns
 * the event of the first that fits.
 */
#include "windowspingoutput.h"

#include <QRegularExpression>

std::optional<PingEvent> parseWindowsPingLine(const QString &line)
{
    static const QRegularExpression reply(
        QStringLiteral(R"(^Reply from \S+: bytes=\d+ time([=<])([0-9]+)ms)"));
    static const QRegularExpression summary(QStringLiteral(R"(^Packets: Sent = \d+, Received = \d+)"));
    // "Destination host unreachable." (also after "Reply from x: "), "General
    // failure.", "Ping request could not find host x. ...", "PING: transmit failed. ..."
    static const QRegularExpression error(QStringLiteral(
        R"(unreachable|General failure|could not find host|^PING: transmit failed)"),
        QRegularExpression::CaseInsensitiveOption);

    // Windows indents the "Packets:" line, and the patterns anchored with ^ would miss it
    // untrimmed.
    const QString text = line.trimmed();
    // "time=23ms" gives 23; "time<1ms" gives max(1, 1 - 1) = 1. A "Reply from x: Destination host
    // unreachable." has no "bytes=", so it falls through to the error pattern.
    if (const auto match = reply.match(text); match.hasMatch())
        return PingEvent{PingEvent::Kind::Reply,
                         roundTripMilliseconds(match.captured(2), match.captured(1) == QLatin1String("<"))};
    if (text.startsWith(QLatin1String("Request timed out")))
        return PingEvent{PingEvent::Kind::Timeout};
    if (summary.match(text).hasMatch())
        return PingEvent{PingEvent::Kind::Summary};
    if (error.match(text).hasMatch())
        return PingEvent{PingEvent::Kind::Error};
    return std::nullopt;
}
