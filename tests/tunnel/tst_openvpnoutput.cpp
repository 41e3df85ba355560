#include "tunnel/openvpnmarkers.h"
#include "tunnel/openvpnoutput.h"

#include <QTest>

using OpenVpnOutput::longestLine;

// OpenVPN's output read into lines as it arrives in chunks from the pipe (or
// from the helper's run), whatever the chunks.
class OpenVpnOutputTest : public QObject
{
    Q_OBJECT

private slots:
    void joinsChunksIntoLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("line ends, a carriage return before one")
            << QList<QByteArray>{"first\r\nsec", "ond\n\nrest"} << QStringList{"first", "second", "", "rest"};
        QTest::newRow("a character across two chunks")
            << QList<QByteArray>{"price \xE2\x82", "\xAC 5\n"} << QStringList{QStringLiteral("price \u20AC 5")};
        // Qt's own stream decoder lost the character after an unfinished
        // sequence at a chunk's end: here the line feed, joining two lines.
        QTest::newRow("an unfinished character, then a line end in the next chunk")
            << QList<QByteArray>{"a\xE2\x82", "\n2027-01-02 00:23:11 Initialization Sequence Completed\n"}
            << QStringList{QString::fromUtf8("a\xE2\x82"),
                           QStringLiteral("2027-01-02 00:23:11 Initialization Sequence Completed")};
        const QByteArray filler(longestLine, 'x');
        QTest::newRow("a long line is cut, in one chunk")
            << QList<QByteArray>{filler + "Initialization Sequence Completed\nnext\n"}
            << QStringList{QString::fromLatin1(filler), "next"};
        // The rest of the line once passed for a line of its own, with a marker.
        QTest::newRow("a long line is cut, in many chunks")
            << QList<QByteArray>{filler.first(100), filler.sliced(100), "Initialization Sequence ", "Completed\n",
                                 "next\n"}
            << QStringList{QString::fromLatin1(filler), "next"};
        QTest::newRow("a line of the longest length is whole")
            << QList<QByteArray>{filler, "\r\n"} << QStringList{QString::fromLatin1(filler)};
        QTest::newRow("a stream that never ends its line")
            << QList<QByteArray>{filler, filler, filler} << QStringList{QString::fromLatin1(filler)};
    }
    void joinsChunksIntoLines()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        OpenVpnOutput::LineJoiner joiner;
        QStringList joined;
        for (const QByteArray &chunk : chunks)
            joined += joiner.take(chunk);
        if (const QString rest = joiner.rest(); !rest.isEmpty())
            joined.append(rest);
        QCOMPARE(joined, lines);
        for (const QString &line : joined)
            QCOMPARE(OpenVpnMarkers::find(line).kind == OpenVpnMarkers::Finding::Kind::Connected,
                     line.endsWith(QLatin1String(" Initialization Sequence Completed")));
    }
};

QTEST_GUILESS_MAIN(OpenVpnOutputTest)
#include "tst_openvpnoutput.moc"
