#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// OpenVPN's output as the client and the helper read it: whole lines, each
// one message after OpenVPN's time stamp.
namespace OpenVpnOutput {

// The message of one output line: the line without the time stamp OpenVPN
// puts in front ("2026-12-16 14:02:00 ", at verbosity 4 followed by
// "us=276095 "), if it has one.
QStringView messageOf(QStringView line);

// OpenVPN's own lines are far shorter; a longer line is cut to this many
// bytes, and a stream that never ends its line still gives lines of this
// length instead of a text that grows for ever.
inline constexpr qsizetype longestLine = 16 * 1024;

// Joins the chunks one stream delivers into lines: split at each line feed,
// a carriage return before it taken off, and only then decoded (the system's
// encoding, UTF-8 on Linux), so that a character or a line end across two
// chunks reads as in one. A line longer than longestLine gives its first
// longestLine bytes, and the rest of it is left out: a piece from inside a
// line is never taken for a line of its own.
class LineJoiner
{
public:
    // The lines the chunk completes.
    QStringList take(QByteArrayView chunk);
    // What is left after the last line feed, once the stream has ended.
    QString rest();

private:
    QByteArray m_pending; // the start of the current line, at most longestLine bytes
    bool m_cut = false; // the current line was cut: the rest of it is left out
};

} // namespace OpenVpnOutput
