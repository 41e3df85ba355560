/*
 * Turns the bytes of an OpenVPN stream into decoded lines and takes the time stamp off a line.
 * take() collects bytes in m_pending until a line feed or the length limit, and rest() empties it
 * at the end of the stream. That state lasts between calls, so each stream needs a joiner of its
 * own.
 */
#include "openvpnoutput.h"

#include <utility>

namespace {

// Whether `text` starts with `pattern`, where '0' in the pattern stands for
// any ASCII digit.
bool startsWithPattern(QStringView text, QLatin1StringView pattern)
{
    if (text.size() < pattern.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // isDigit() also accepts digits of other scripts, hence the bound of 128.
        const bool fits = pattern[i] == '0' ? text[i].isDigit() && text[i].unicode() < 128 : text[i] == pattern[i];
        if (!fits)
            return false;
    }
    return true;
}

QString lineOf(QByteArrayView bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromLocal8Bit(bytes);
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
        // For "us=276095 Exiting", end stops at 9, the space, and the message starts at 10.
        // Without a digit or a space after the digits, "us=" stays part of the message.
        if (end > 3 && end < message.size() && message[end] == u' ')
            message = message.sliced(end + 1);
    }
    return message;
}

QStringList OpenVpnOutput::LineJoiner::take(QByteArrayView chunk)
{
    QStringList lines;
    while (!chunk.isEmpty()) {
        const qsizetype lineFeed = chunk.indexOf('\n');
        const QByteArrayView piece = lineFeed < 0 ? chunk : chunk.first(lineFeed);
        if (!m_cut) {
            // Never negative, since m_pending holds at most longestLine bytes. A line of exactly
            // 16384 bytes is not cut: room falls to 0 and the piece before its line feed is empty.
            const qsizetype room = longestLine - m_pending.size();
            m_pending.append(piece.first(qMin(room, piece.size())));
            if (piece.size() > room) {
                // Cut where the line passes the limit, whatever the chunks; no carriage return ends it.
                lines.append(QString::fromLocal8Bit(std::exchange(m_pending, {})));
                m_cut = true;
            }
        }
        if (lineFeed < 0)
            break;
        if (!m_cut)
            lines.append(lineOf(std::exchange(m_pending, {})));
        // The line feed that ends a cut line adds nothing, since its start was already handed
        // over; it only lets the next line be collected.
        m_cut = false;
        chunk = chunk.sliced(lineFeed + 1);
    }
    return lines;
}

QString OpenVpnOutput::LineJoiner::rest()
{
    m_cut = false;
    return lineOf(std::exchange(m_pending, {}));
}
