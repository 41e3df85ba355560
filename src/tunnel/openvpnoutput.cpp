#include "openvpnoutput.h"


QStringView OpenVpnOutput::messageOf(QStringView line)
{
    // "YYYY-MM-DD hh:mm:ss ": digits and the separators at fixed places.
    static constexpr QLatin1StringView pattern("0000-00-00 00:00:00 ");
    if (line.size() < pattern.size())
        return line;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const bool fits = pattern[i] == '0' ? line[i].isDigit() && line[i].unicode() < 128 : line[i] == pattern[i];
        if (!fits)
            return line;
    }
    return line.sliced(pattern.size());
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
