#include "openvpnoutput.h"


namespace {

// Whether `text` starts with `pattern`, where '0' in the pattern stands for
// any ASCII digit.
bool startsWithPattern(QStringView text, QLatin1StringView pattern)
{
    if (text.size() < pattern.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const bool fits = pattern[i] == '0' ? text[i].isDigit() && text[i].unicode() < 128 : text[i] == pattern[i];
        if (!fits)
            return false;
    }
    return true;
}

} // namespace

QStringView OpenVpnOutput::messageOf(QStringView line)
{
    // "YYYY-MM-DD hh:mm:ss ", then from verbosity 4 on the microseconds
    // ("us=276095 ").
    static constexpr QLatin1StringView timeStamp("0000-00-00 00:00:00 ");
    if (!startsWithPattern(line, timeStamp))
        return line;
    QStringView message = line.sliced(timeStamp.size());
    if (message.startsWith(QLatin1StringView("us="))) {
        qsizetype end = 3;
        while (end < message.size() && message[end].isDigit() && message[end].unicode() < 128)
            ++end;
        if (end > 3 && end < message.size() && message[end] == u' ')
            message = message.sliced(end + 1);
    }
    return message;
}

namespace {

// OpenVPN's own lines are far shorter; a stream that never ends its line
// still gives lines of this length instead of a text that grows for ever.
constexpr qsizetype longestLine = 16 * 1024;

QString withoutCarriageReturn(QString line)
{
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

} // namespace

QStringList OpenVpnOutput::LineJoiner::take(const QString &chunk)
{
    m_pending += chunk;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf(u'\n'); end >= 0; end = m_pending.indexOf(u'\n', start)) {
        lines.append(withoutCarriageReturn(m_pending.sliced(start, end - start)));
        start = end + 1;
    }
    m_pending.remove(0, start);
    while (m_pending.size() > longestLine) {
        lines.append(m_pending.first(longestLine));
        m_pending.remove(0, longestLine);
    }
    return lines;
}

QString OpenVpnOutput::LineJoiner::rest()
{
    return withoutCarriageReturn(std::exchange(m_pending, {}));
}
