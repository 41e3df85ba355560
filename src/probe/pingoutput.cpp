#include "pingoutput.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

int roundTripMilliseconds(const QString &number, bool below)
{
    // Bounded before the conversion: a time beyond an int would be undefined.
    const double milliseconds = std::min(std::floor(number.toDouble()), double(std::numeric_limits<int>::max()));
    const int whole = static_cast<int>(milliseconds);
    // "time<1ms" and "time=0.045 ms" both mean an answer under 1 ms.
    if (below)
        return std::max(1, whole - 1);
    return std::max(1, whole);
}

std::optional<PingEvent> parseIputilsLine(const QString &line)
{
    static const QRegularExpression reply(
        QStringLiteral(R"(^\d+ bytes from .*\btime([=<])\s*([0-9]+(?:\.[0-9]+)?)\s*ms)"));
    static const QRegularExpression noAnswer(QStringLiteral(R"(^no answer yet for icmp_seq=\d+)"));
    static const QRegularExpression summary(QStringLiteral(R"(^\d+ packets transmitted, \d+ received)"));
    // "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable" and the like.
    static const QRegularExpression fromError(QStringLiteral(R"(^From \S+.*icmp_seq=\d+ \S)"));
    // "ping: host: Name or service not known", "ping: connect: Network is unreachable".
    static const QRegularExpression programError(QStringLiteral(R"(^ping: \S)"));

    const QString text = line.trimmed();
    if (const auto match = reply.match(text); match.hasMatch())
        return PingEvent{PingEvent::Kind::Reply,
                         roundTripMilliseconds(match.captured(2), match.captured(1) == QLatin1String("<"))};
    if (noAnswer.match(text).hasMatch())
        return PingEvent{PingEvent::Kind::Timeout};
    if (summary.match(text).hasMatch())
        return PingEvent{PingEvent::Kind::Summary};
    if (fromError.match(text).hasMatch() || programError.match(text).hasMatch())
        return PingEvent{PingEvent::Kind::Error};
    return std::nullopt;
}
