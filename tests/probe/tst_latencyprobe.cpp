#include "probe/latencyprobe.h"
#include "probe/pingoutput.h"
#include "probe/pingrun.h"
#include "probe/windowspingoutput.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString describe(const std::optional<PingEvent> &event)
{
    if (!event)
        return QStringLiteral("none");
    switch (event->kind) {
    case PingEvent::Kind::Reply:
        return QStringLiteral("reply %1").arg(event->roundTripMs);
    case PingEvent::Kind::Timeout:
        return QStringLiteral("timeout");
    case PingEvent::Kind::Error:
        return QStringLiteral("error");
    case PingEvent::Kind::Summary:
        break;
    }
    return QStringLiteral("summary");
}

QJsonObject server(int id, const QString &ip, const QString &name)
{
    return QJsonObject{{"id", id},
                       {"server_group_id", QStringLiteral("g%1").arg(id)},
                       {"server_name", name},
                       {"server_ip", ip},
                       {"flag", QStringLiteral("//flags/%1.png").arg(id)},
                       {"status", "Online"}};
}

} // namespace

class LatencyProbeTest : public QObject
{
    Q_OBJECT

private slots:
    void outputLine_data();
    void outputLine();
    void runEvents_data();
    void runEvents();
    void qualityProbe_data();
    void qualityProbe();
    void qualityProbeOfLoopbackWithRealPing();
    void sweepSortsEveryAnswerOfAllServers();
    void sweepOfNoServersFails();
    void runsEndWithTheirReceiver_data();
    void runsEndWithTheirReceiver();

private:
    // Writes a shell script that stands in for the ping program; `body` sees
    // the pinged address as $addr.
    void useStandIn(const QByteArray &body);
    QString standIn() const { return m_dir.filePath(QStringLiteral("ping")); }

    QTemporaryDir m_dir;
};

void LatencyProbeTest::useStandIn(const QByteArray &body)
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeScript(standIn(), "#!/bin/sh\nfor addr; do :; done\necho \"$$\" > \"" + QFile::encodeName(m_dir.path())
                                       + "/pid\"\n" + body + "\n"));
}

void LatencyProbeTest::outputLine_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("event");

    QTest::newRow("reply under 1 ms") << false << "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms"
                                      << "reply 1";
    QTest::newRow("reply fraction cut off")
        << false << "64 bytes from 127.0.0.1: icmp_seq=2 ttl=64 time=199.9 ms" << "reply 199";
    QTest::newRow("reply without fraction") << false << "64 bytes from 127.0.0.1: icmp_seq=1 ttl=255 time=1234 ms"
                                            << "reply 1234";
    QTest::newRow("reply time beyond an int")
        << false << "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=99999999999.5 ms" << "reply 2147483647";
    QTest::newRow("lost request") << false << "no answer yet for icmp_seq=1" << "timeout";
    QTest::newRow("summary") << false << "2 packets transmitted, 2 received, 0% packet loss, time 1001ms"
                             << "summary";
    QTest::newRow("summary with errors")
        << false << "2 packets transmitted, 0 received, +2 errors, 100% packet loss, time 1002ms" << "summary";
    QTest::newRow("host unreachable") << false << "From 127.0.0.1 icmp_seq=1 Destination Host Unreachable"
                                      << "error";
    QTest::newRow("unknown name") << false << "ping: nosuchhost: Name or service not known" << "error";
    QTest::newRow("network unreachable") << false << "ping: connect: Network is unreachable" << "error";
    QTest::newRow("header") << false << "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data." << "none";
    QTest::newRow("statistics title") << false << "--- 127.0.0.1 ping statistics ---" << "none";
    QTest::newRow("rtt statistics") << false << "rtt min/avg/max/mdev = 0.066/0.069/0.072/0.003 ms" << "none";
    QTest::newRow("blank") << false << "" << "none";

    QTest::newRow("windows reply under 1 ms") << true << "Reply from 127.0.0.1: bytes=32 time<1ms TTL=128"
                                              << "reply 1";
    QTest::newRow("windows reply") << true << "Reply from 127.0.0.1: bytes=32 time=499ms TTL=128"
                                   << "reply 499";
    QTest::newRow("windows time-out") << true << "Request timed out." << "timeout";
    QTest::newRow("windows unreachable") << true << "Reply from 127.0.0.1: Destination host unreachable."
                                         << "error";
    QTest::newRow("windows unknown name")
        << true << "Ping request could not find host nosuchhost. Please check the name and try again." << "error";
    QTest::newRow("windows general failure") << true << "General failure." << "error";
    QTest::newRow("windows summary") << true << "    Packets: Sent = 2, Received = 2, Lost = 0 (0% loss),"
                                     << "summary";
    QTest::newRow("windows header") << true << "Pinging 127.0.0.1 with 32 bytes of data:" << "none";
    QTest::newRow("windows round trips") << true << "    Minimum = 0ms, Maximum = 0ms, Average = 0ms" << "none";
}

void LatencyProbeTest::outputLine()
{
    QFETCH(bool, windows);
    QFETCH(QString, line);
    QFETCH(QString, event);
    QCOMPARE(describe(windows ? parseWindowsPingLine(line) : parseIputilsLine(line)), event);
}

void LatencyProbeTest::runEvents_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("answers and a lost request")
        << QByteArray("echo 'PING x (x) 56(84) bytes of data.'\n"
                      "echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=40.2 ms\"\n"
                      "echo 'no answer yet for icmp_seq=2'\n"
                      "echo '2 packets transmitted, 1 received, 50% packet loss, time 1001ms'\n"
                      "echo 'rtt min/avg/max/mdev = 40.2/40.2/40.2/0.0 ms'\nexit 1")
        << QStringList{"reply 40", "timeout", "summary"};
    QTest::newRow("unknown name on standard error, summary made up")
        << QByteArray("echo \"ping: $addr: Name or service not known\" >&2\nexit 2")
        << QStringList{"error", "summary"};
    QTest::newRow("nothing printed, exit 0: no summary") << QByteArray("exit 0") << QStringList{};
    QTest::newRow("last line without a line break")
        << QByteArray("printf '2 packets transmitted, 2 received, 0%% packet loss, time 1001ms'")
        << QStringList{"summary"};
}

void LatencyProbeTest::runEvents()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, events);
    useStandIn(script);

    PingRun run(standIn(), QStringLiteral("127.0.0.1"));
    QStringList seen;
    connect(&run, &PingRun::event, this, [&seen](const PingEvent &event) { seen.append(describe(event)); });
    QSignalSpy finished(&run, &PingRun::finished);
    run.start();
    QVERIFY(finished.wait());
    QCOMPARE(seen, events);
}

void LatencyProbeTest::qualityProbe_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<QString>("quality");

    const auto reply = [](const char *time) {
        return QByteArray("echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=") + time + " ms\"";
    };
    QTest::newRow("199 ms") << reply("199.99") << "vgood";
    QTest::newRow("200 ms") << reply("200.0") << "average";
    QTest::newRow("499 ms") << reply("499.7") << "average";
    QTest::newRow("500 ms") << reply("500") << "poor";
    QTest::newRow("under 1 ms") << reply("0.045") << "vgood";
    QTest::newRow("time-out first") << QByteArray("echo 'no answer yet for icmp_seq=1'") << "";
    QTest::newRow("unknown name") << QByteArray("echo \"ping: $addr: Name or service not known\" >&2; exit 2")
                                  << "";
    QTest::newRow("unreachable")
        << QByteArray("echo \"From $addr icmp_seq=1 Destination Host Unreachable\"") << "";
}

void LatencyProbeTest::qualityProbe()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(QString, quality);
    // A later fast answer must not count: only the first event is read.
    useStandIn(firstLine + "\nsleep 1\necho \"64 bytes from $addr: icmp_seq=2 ttl=64 time=5.0 ms\"\nsleep 30");

    QObject receiver;
    QStringList results;
    LatencyProbe(standIn()).qualityProbe(QStringLiteral("127.0.0.1"), &receiver,
                                         [&results](const QString &result) { results.append(result); });
    QTRY_COMPARE(results, QStringList{quality});

    // The program is ended after the first event.
    QFile pidFile(m_dir.filePath(QStringLiteral("pid")));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(pidFile.readAll().trimmed());
    QVERIFY(!pid.isEmpty());
    QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + pid));
    QCOMPARE(results.size(), 1);
}

void LatencyProbeTest::qualityProbeOfLoopbackWithRealPing()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
        QSKIP("no ping program on this machine");
    QProcess check;
    check.start(QStringLiteral("ping"), {"-4", "-n", "-c", "1", "-W", "2", "127.0.0.1"});
    if (!check.waitForFinished(5000) || check.exitCode() != 0)
        QSKIP("ping of 127.0.0.1 is not permitted here");

    QObject receiver;
    QString quality = QStringLiteral("none yet");
    LatencyProbe().qualityProbe(QStringLiteral("127.0.0.1"), &receiver,
                                [&quality](const QString &result) { quality = result; });
    QTRY_COMPARE(quality, QStringLiteral("vgood"));
}

void LatencyProbeTest::sweepSortsEveryAnswerOfAllServers()
{
    // A answers 40 and 45 ms; B answers 30 ms, then loses its second request
    // and ends first.
    useStandIn("case \"$addr\" in\n"
               "127.0.0.2)\n"
               "  echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=40.3 ms\"; sleep 0.3\n"
               "  echo \"64 bytes from $addr: icmp_seq=2 ttl=64 time=45.9 ms\"\n"
               "  echo '2 packets transmitted, 2 received, 0% packet loss, time 1001ms';;\n"
               "127.0.0.3)\n"
               "  echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=30.1 ms\"\n"
               "  echo 'no answer yet for icmp_seq=2'\n"
               "  echo '2 packets transmitted, 1 received, 50% packet loss, time 1001ms'; exit 1;;\n"
               "esac");
    const QJsonObject a = server(7, QStringLiteral("127.0.0.2"), QStringLiteral("Alpha"));
    const QJsonObject b = server(9, QStringLiteral("127.0.0.3"), QStringLiteral("Beta"));

    QObject receiver;
    QList<QJsonArray> updates;
    QVERIFY(LatencyProbe(standIn()).smartLocationSweep(QJsonArray{a, b}, &receiver,
                                              [&updates](const QJsonArray &list) { updates.append(list); }));

    // The placeholder is there before any run has ended.
    QCOMPARE(updates.size(), 1);
    const QJsonObject placeholder{{"id", 7},          {"server_group_id", "g7"},  {"server_name", "Alpha"},
                                  {"ip", "127.0.0.2"}, {"flag", "//flags/7.png"}, {"time", 9999}};
    QCOMPARE(updates.first(), QJsonArray{placeholder});

    QTRY_COMPARE(updates.size(), 3);
    const auto idAndTime = [](const QJsonValue &record) {
        const QJsonObject object = record.toObject();
        return QStringLiteral("%1:%2").arg(object.value("id").toInt()).arg(
            object.value("time").isNull() ? QStringLiteral("null") : QString::number(object.value("time").toInt()));
    };
    QStringList afterB;
    for (const QJsonValue &record : updates.at(1))
        afterB.append(idAndTime(record));
    // A may have answered already, but B's 30 ms is the fastest of all.
    QCOMPARE(afterB.first(), QStringLiteral("9:30"));
    QVERIFY(afterB.contains(QStringLiteral("9:null")));
    QVERIFY(afterB.contains(QStringLiteral("9:9999")));

    const QJsonArray final = updates.at(2);
    QStringList order;
    for (const QJsonValue &record : final) {
        order.append(idAndTime(record));
        QCOMPARE(record.toObject().keys(),
                 (QStringList{"flag", "id", "ip", "server_group_id", "server_name", "time"}));
    }
    QCOMPARE(order.mid(0, 3), (QStringList{"9:30", "7:40", "7:45"}));
    QStringList slowest = order.mid(3);
    slowest.sort();
    QCOMPARE(slowest, (QStringList{"7:9999", "9:9999", "9:null"}));
    const QJsonObject fastest = final.first().toObject();
    QCOMPARE(fastest.value("ip").toString(), QStringLiteral("127.0.0.3"));
    QCOMPARE(fastest.value("server_name").toString(), QStringLiteral("Beta"));
}

void LatencyProbeTest::sweepOfNoServersFails()
{
    QObject receiver;
    bool updated = false;
    QVERIFY(!LatencyProbe().smartLocationSweep(QJsonArray{}, &receiver,
                                               [&updated](const QJsonArray &) { updated = true; }));
    QVERIFY(!updated);
}

void LatencyProbeTest::runsEndWithTheirReceiver_data()
{
    QTest::addColumn<bool>("sweep");
    QTest::newRow("quality probe") << false;
    QTest::newRow("smart location sweep") << true;
}

void LatencyProbeTest::runsEndWithTheirReceiver()
{
    QFETCH(bool, sweep);
    // Silent programs that would run for 30 s; each adds its process id to a list.
    const QString started = m_dir.filePath(QStringLiteral("started"));
    QFile::remove(started);
    useStandIn("echo \"$$\" >> \"" + QFile::encodeName(started) + "\"\nexec sleep 30");
    const LatencyProbe probe(standIn());
    auto receiver = std::make_unique<QObject>();
    if (sweep) {
        const QJsonArray servers{server(7, QStringLiteral("127.0.0.2"), QStringLiteral("Alpha")),
                                 server(9, QStringLiteral("127.0.0.3"), QStringLiteral("Beta"))};
        QVERIFY(probe.smartLocationSweep(servers, receiver.get(), [](const QJsonArray &) {}));
    } else {
        probe.qualityProbe(QStringLiteral("127.0.0.2"), receiver.get(), [](const QString &) {});
    }
    const auto startedIds = [&started] {
        QFile file(started);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    const int runs = sweep ? 2 : 1;
    QTRY_COMPARE(startedIds().size(), runs);

    // The screen that asked is gone: its programs end with it, not 30 s later.
    receiver.reset();
    for (const QString &pid : startedIds())
        QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/") + pid), qPrintable(pid));
}

QTEST_MAIN(LatencyProbeTest)
#include "tst_latencyprobe.moc"
