/*
 * Drives RequestHeadReader with table rows, each giving a request as a list of byte pieces with
 * the state, method and target expected at the end. Qt Test runs the _data slot first, then calls
 * readsTheRequestLine once per row. Since every row gets a fresh reader, rows can be added or
 * reordered freely. The same head fed whole and byte by byte must give the same result.
 */
#include "socialsignin/requesthead.h"

#include <QtTest>

using State = RequestHeadReader::State;

// The head of a browser's request to a sign-in listener, read as it arrives.
class RequestHeadTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheRequestLine_data()
    {
        // Each row streams its values in this column order, and the names must match those given
        // to QFETCH.
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<State>("state");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");

        // The target is expected exactly as sent: %2F stays escaped and the query stays attached.
        const QByteArray browser = "GET /?state=s&code=4%2F0A HTTP/1.1\r\nHost: localhost:5\r\nAccept: */*\r\n\r\n";
        QTest::newRow("whole") << QList<QByteArray>{browser} << State::Complete << QByteArray("GET")
                               << QByteArray("/?state=s&code=4%2F0A");
        QList<QByteArray> bytewise;
        for (char c : browser)
            bytewise.append(QByteArray(1, c));
        QTest::newRow("byte by byte") << bytewise << State::Complete << QByteArray("GET")
                                      << QByteArray("/?state=s&code=4%2F0A");
        // A leading empty line must not count as the end of the head, and the body bytes in the
        // same piece must not disturb the result.
        QTest::newRow("empty line first") << QList<QByteArray>{"\r\nPOST /x HTTP/1.0\r\n\r\nbody"} << State::Complete
                                          << QByteArray("POST") << QByteArray("/x");
        QTest::newRow("head not ended") << QList<QByteArray>{"GET / HTTP/1.1\r\nHost: x\r\n"} << State::Reading
                                        << QByteArray() << QByteArray();
        // Appends the empty line that ends a head, so these rows fail for their request line and
        // not for being unfinished. Method and target must stay empty.
        const auto malformed = [](const char *name, const QByteArray &line) {
            QTest::newRow(name) << QList<QByteArray>{line + "\r\n\r\n"} << State::Malformed << QByteArray()
                                << QByteArray();
        };
        malformed("absolute target", "GET http://localhost/ HTTP/1.1");
        malformed("lower-case method", "get / HTTP/1.1");
        malformed("no version", "GET /");
        malformed("other protocol", "GET / SPDY/3");
        malformed("blank in target", "GET /a b HTTP/1.1");
        malformed("control byte in target", "GET /a\x01 HTTP/1.1");
        malformed("not HTTP", "\x16\x03\x01\x02\x00");
        // No empty line ever comes, so only the size limit can end the reading.
        QTest::newRow("endless head") << QList<QByteArray>{"GET / HTTP/1.1\r\n" + QByteArray(20000, 'a')}
                                      << State::TooLarge << QByteArray() << QByteArray();
        // The limit holds the head with its empty line, however the bytes
        // arrive (byte by byte a head was too large that whole was not).
        const auto headOf = [](qsizetype size) {
            // The start takes 27 bytes and the end 4, so a size of 100 gets 69 filler bytes. Sizes
            // below 31 cannot be met.
            const QByteArray start = "GET /x HTTP/1.1\r\nX-Filler: ";
            return start + QByteArray(size - start.size() - 4, 'a') + "\r\n\r\n";
        };
        const auto byteByByte = [](const QByteArray &bytes) {
            QList<QByteArray> pieces;
            for (char c : bytes)
                pieces.append(QByteArray(1, c));
            return pieces;
        };
        const QByteArray longest = headOf(RequestHeadReader::maxHeadBytes);
        const QByteArray tooLong = headOf(RequestHeadReader::maxHeadBytes + 1);
        QTest::newRow("longest head") << QList<QByteArray>{longest} << State::Complete << QByteArray("GET")
                                      << QByteArray("/x");
        QTest::newRow("longest head, byte by byte") << byteByByte(longest) << State::Complete << QByteArray("GET")
                                                    << QByteArray("/x");
        QTest::newRow("head one byte too long") << QList<QByteArray>{tooLong} << State::TooLarge << QByteArray()
                                                << QByteArray();
        QTest::newRow("head one byte too long, byte by byte") << byteByByte(tooLong) << State::TooLarge
                                                              << QByteArray() << QByteArray();
    }
    void readsTheRequestLine()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(State, state);
        RequestHeadReader reader;
        State last = State::Reading;
        // Only the state after the last piece is compared, so a reader that refuses early must
        // keep that answer while further pieces arrive.
        for (const QByteArray &piece : pieces)
            last = reader.read(piece);
        QCOMPARE(last, state);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QCOMPARE(reader.method(), method);
        QCOMPARE(reader.target(), target);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(RequestHeadTest)
#include "tst_requesthead.moc"
