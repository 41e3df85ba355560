#include "tunnel/helperconnection.h"
#include "tunnel/helperprotocol.h"

#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A status answer whose line, its line feed included, is `size` bytes long.
QByteArray stateLineOf(qsizetype size)
{
    const QByteArray start = R"({"running":false,"type":"state","padding":")";
    const QByteArray end = "\"}\n";
    return start + QByteArray(size - start.size() - end.size(), 'x') + end;
}

} // namespace

// The client's side of the helper's protocol against a stand-in for the
// helper on a socket of the test's own: how it frames and reads what the
// helper sends.
class HelperConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    // The stand-in sends its lines and closes; the client reads them first.
    void readsWhatTheHelperSends_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("received");

        const QByteArray hello = HelperProtocol::encode({{"type", HelperProtocol::Type::hello}, {"version", 1}});
        QTest::newRow("messages") << hello + stateLineOf(100) + stateLineOf(200) << 2;
        // The limit is the same on both sides: the line feed counts, no more.
        QTest::newRow("a line of the longest length") << hello + stateLineOf(HelperProtocol::longestMessage) << 1;
        QTest::newRow("a line one byte too long") << hello + stateLineOf(HelperProtocol::longestMessage + 1) << 0;
        // It was read again at the close, and again, until the stack ran out.
        QTest::newRow("a line that never ends") << hello + QByteArray(HelperProtocol::longestMessage + 10, 'x') << 0;
        QTest::newRow("no JSON object, then a message") << hello + "[]\n" + stateLineOf(100) << 0;
    }
    void readsWhatTheHelperSends()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, received);
        QTemporaryDir folder;
        QLocalServer helper;
        QVERIFY(helper.listen(folder.filePath(QStringLiteral("helper.sock"))));
        HelperConnection connection(helper.fullServerName());
        QSignalSpy ready(&connection, &HelperConnection::ready);
        QSignalSpy messages(&connection, &HelperConnection::received);
        QSignalSpy closed(&connection, &HelperConnection::closed);
        connection.open();
        QTRY_VERIFY(helper.hasPendingConnections());
        QLocalSocket *socket = helper.nextPendingConnection();
        socket->write(sent);
        socket->disconnectFromServer();

        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(messages.size(), received);
    }
};

QTEST_GUILESS_MAIN(HelperConnectionTest)
#include "tst_helperconnection.moc"
