// OpenVPN's output as the client and the helper read it: the bytes in the
// chunks a pipe delivers, joined into lines (LineJoiner), each line's
// message (messageOf) and its marker (OpenVpnMarkers). The first byte picks
// how the rest is cut into chunks.

#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "pieces.h"
#include "tunnel/openvpnmarkers.h"
#include "tunnel/openvpnoutput.h"

namespace {

QStringList joinedLines(const QList<QByteArrayView> &chunks)
{
    OpenVpnOutput::LineJoiner joiner;
    QStringList lines;
    for (QByteArrayView chunk : chunks)
        lines += joiner.take(chunk);
    if (const QString rest = joiner.rest(); !rest.isEmpty())
        lines.append(rest);
    return lines;
}

// The lines of the whole output at once: split at each line feed, each one
// without its carriage return, or cut to the longest line.
QStringList writtenLines(QByteArrayView output)
{
    const QList<QByteArray> written = output.toByteArray().split('\n');
    QStringList lines;
    for (qsizetype i = 0; i < written.size(); ++i) {
        QByteArray line = written[i];
        if (line.size() > OpenVpnOutput::longestLine)
            line.truncate(OpenVpnOutput::longestLine);
        else if (line.endsWith('\r'))
            line.chop(1);
        if (i + 1 < written.size() || !line.isEmpty())
            lines.append(QString::fromLocal8Bit(line));
    }
    return lines;
}

void checkLine(const QString &line)
{
    // A view of the line's own end: the line itself, or what follows a time stamp.
    const QStringView whole(line);
    const QStringView message = OpenVpnOutput::messageOf(whole);
    FUZZ_CHECK(message.data() >= whole.data() && message.size() <= whole.size());
    FUZZ_CHECK(message.data() + message.size() == whole.data() + whole.size());

    // A marker is the start of a message: after any other words, as a
    // peer's text would stand, it is none.
    const OpenVpnMarkers::Finding finding = OpenVpnMarkers::find(line);
    FUZZ_CHECK((finding.kind == OpenVpnMarkers::Finding::Kind::Failed
                || finding.kind == OpenVpnMarkers::Finding::Kind::LoggingChanged)
               == !finding.message.isEmpty());
    if (finding.kind != OpenVpnMarkers::Finding::Kind::None)
        FUZZ_CHECK(OpenVpnMarkers::find(QStringLiteral("VERIFY ERROR: subject=") + line).kind
                   == OpenVpnMarkers::Finding::Kind::None);
}

} // namespace

void FuzzTargets::openVpnOutput(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const QByteArrayView output = input.sliced(1);
    const QStringList lines = joinedLines(piecesOf(output, quint8(input[0])));
    // However the pipe cuts the output, its lines are the same: each a line
    // of the output, whole or cut short, never a piece from inside one.
    FUZZ_CHECK(lines == writtenLines(output));
    for (const QString &line : lines)
        checkLine(line);
}
