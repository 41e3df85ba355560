/*
 * Checks the parsing of ping output, single ping runs, the quality probe and the sweep over many
 * servers, mostly with a shell script in place of the ping program. A case first calls useStandIn
 * to write the script and then hands the path from standIn to the code under test. Scripts leave
 * notes such as process ids in a shared temporary directory, from which cases learn which programs
 * ran and whether they have ended. Since that directory outlives a case, cases that wait for a
 * note to appear first remove what an earlier one left. Lists made by the sweep are also compared
 * with those of ReferenceList, which sorts everything again after each run.
 */
#include "probe/latencyprobe.h"
#include "probe/pingoutput.h"
#include "probe/pingrun.h"
#include "probe/smartlocations.h"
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

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Gives an event a short text so that data rows can state it as a string and a failed comparison
// is readable. Only a reply carries its number: 40 ms becomes "reply 40", and a line without an
// event becomes "none".
QString describe(const std::optional<PingEvent> &event)
{
    if (!event)
        return QStringLiteral("none");
    // There is no default label, so a compiler can warn when a new kind is added to PingEvent and
    // not handled here.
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

// The record a sweep makes of `server` for an event: `time` in whole
// milliseconds, none for a lost request.
QJsonObject recordOf(const QJsonObject &server, std::optional<int> time)
{
    // The address moves from "server_ip" to "ip", and "status" is dropped. A lost request keeps
    // its "time" key with a JSON null; without the key, sortTime would read an undefined value as
    // 0 and put the record first.
    return QJsonObject{{"id", server.value("id")},
                       {"server_group_id", server.value("server_group_id")},
                       {"server_name", server.value("server_name")},
                       {"ip", server.value("server_ip")},
                       {"flag", server.value("flag")},
                       {"time", time ? QJsonValue(*time) : QJsonValue(QJsonValue::Null)}};
}

// The smart location list as the sweep has always made it: every record
// appended as it arrives, and after each ended run the whole list sorted
// again with a stable sort by time, a null time counting as 9999.
class ReferenceList
{
public:
    // Records go to the end unsorted, so that the stable sort later keeps equal times in the order
    // of arrival.
    void add(const QJsonObject &record) { m_records.append(record); }
    // The sorted list replaces the stored one, so a later record with an equal time lands behind
    // the earlier ones. For "a40 b40 | c40 a40 |" the second call gives 1:40 2:40 3:40 1:40.
    QJsonArray afterRunEnded()
    {
        std::vector<QJsonValue> sorted(m_records.begin(), m_records.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QJsonValue &a, const QJsonValue &b) { return sortTime(a) < sortTime(b); });
        m_records = QJsonArray();
        for (const QJsonValue &record : sorted)
            m_records.append(record);
        return m_records;
    }

private:
    // Because null becomes 9999, a lost request ties with errors and summaries and still comes
    // before a reply of 10000 ms.
    static int sortTime(const QJsonValue &record)
    {
        const QJsonValue time = record.toObject().value("time");
        return time.isNull() ? 9999 : time.toInt();
    }

    // Sorted up to the last afterRunEnded, followed by the records added since then in the order
    // of arrival.
    QJsonArray m_records;
};

// "2:30" for a record of server 2 with 30 ms, "2:null" for a lost request.
QStringList idsAndTimes(const QJsonArray &list)
{
    QStringList shown;
    for (const QJsonValue &value : list) {
        const QJsonObject record = value.toObject();
        // Null is tested before toInt, which would turn it into 0 and show a lost request as an
        // answer in 0 ms.
        shown.append(QStringLiteral("%1:%2").arg(record.value("id").toInt()).arg(
            record.value("time").isNull() ? QStringLiteral("null") : QString::number(record.value("time").toInt())));
    }
    return shown;
}

// A file that cannot be opened gives an empty list, so cases can poll the number of lines before a
// script has created the file. Empty parts are skipped, so the line break at the end of the file
// does not count as one more line.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs the private slots as cases; a slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row.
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
    void recordsInTheListsOrder_data();
    void recordsInTheListsOrder();
    void sweepHandsOverTheSameListsAsBefore();
    void sweepRunsAtMostTheLimitAtOnce();
    void sweepEndsItsPrograms_data();
    void sweepEndsItsPrograms();
    void qualityProbeEndsWithItsReceiver();

private:
    // Writes a shell script that stands in for the ping program; `body` sees
    // the pinged address as $addr.
    void useStandIn(const QByteArray &body);
    // The path is the same in every case, so each useStandIn overwrites the script before it.
    QString standIn() const { return m_dir.filePath(QStringLiteral("ping")); }

    // Deleted with its contents when the test object is destroyed, and not between cases.
    QTemporaryDir m_dir;
};

void LatencyProbeTest::useStandIn(const QByteArray &body)
{
    QVERIFY(m_dir.isValid());
    // The empty loop over the arguments leaves addr at the last one, so the address is found
    // whatever options come before it. The script's process id goes into the file "pid" before the
    // body runs, so the file is complete by the time the body prints anything.
    QVERIFY(writeScript(standIn(), "#!/bin/sh\nfor addr; do :; done\necho \"$$\" > \"" + QFile::encodeName(m_dir.path())
                                       + "/pid\"\n" + body + "\n"));
}

// The column "windows" picks the parser, and "event" holds the text that describe gives for the
// result.
void LatencyProbeTest::outputLine_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("event");

    // A time under 1 ms counts as 1 and not as 0, while larger times lose their fraction without
    // rounding: 0.045 gives 1 and 199.9 gives 199.
    QTest::newRow("reply under 1 ms") << false << "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms"
                                      << "reply 1";
    QTest::newRow("reply fraction cut off")
        << false << "64 bytes from 127.0.0.1: icmp_seq=2 ttl=64 time=199.9 ms" << "reply 199";
    QTest::newRow("reply without fraction") << false << "64 bytes from 127.0.0.1: icmp_seq=1 ttl=255 time=1234 ms"
                                            << "reply 1234";
    // A time too large for an int is held at the largest int value, 2147483647, and does not wrap
    // around.
    QTest::newRow("reply time beyond an int")
        << false << "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=99999999999.5 ms" << "reply 2147483647";
    // The line names a sequence number just as a reply does, so that alone must not make it a
    // reply.
    QTest::newRow("lost request") << false << "no answer yet for icmp_seq=1" << "timeout";
    QTest::newRow("summary") << false << "2 packets transmitted, 2 received, 0% packet loss, time 1001ms"
                             << "summary";
    // The "+2 errors" field sits in the middle of the line and must not turn the summary into an
    // error.
    QTest::newRow("summary with errors")
        << false << "2 packets transmitted, 0 received, +2 errors, 100% packet loss, time 1002ms" << "summary";
    // An answer from a host saying that the target cannot be reached is an error, not a time-out.
    QTest::newRow("host unreachable") << false << "From 127.0.0.1 icmp_seq=1 Destination Host Unreachable"
                                      << "error";
    QTest::newRow("unknown name") << false << "ping: nosuchhost: Name or service not known" << "error";
    QTest::newRow("network unreachable") << false << "ping: connect: Network is unreachable" << "error";
    QTest::newRow("header") << false << "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data." << "none";
    QTest::newRow("statistics title") << false << "--- 127.0.0.1 ping statistics ---" << "none";
    // This line also holds "=" and "ms", but its figures sum up the whole run and must not be read
    // as one more reply.
    QTest::newRow("rtt statistics") << false << "rtt min/avg/max/mdev = 0.066/0.069/0.072/0.003 ms" << "none";
    QTest::newRow("blank") << false << "" << "none";

    // Windows writes "<" in place of "=" for times under 1 ms; the result is 1, as for the other
    // format.
    QTest::newRow("windows reply under 1 ms") << true << "Reply from 127.0.0.1: bytes=32 time<1ms TTL=128"
                                              << "reply 1";
    QTest::newRow("windows reply") << true << "Reply from 127.0.0.1: bytes=32 time=499ms TTL=128"
                                   << "reply 499";
    QTest::newRow("windows time-out") << true << "Request timed out." << "timeout";
    // The line opens like a real answer with "Reply from" but carries no time, so the opening
    // words alone do not make a reply.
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
    // The row chooses the parser, not the platform the test runs on, so both formats are checked
    // on one machine.
    QCOMPARE(describe(windows ? parseWindowsPingLine(line) : parseIputilsLine(line)), event);
}

void LatencyProbeTest::runEvents_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("events");

    // Five printed lines give three events, since the header and the rtt line give none. The exit
    // code 1 after a printed summary does not add a second summary.
    QTest::newRow("answers and a lost request")
        << QByteArray("echo 'PING x (x) 56(84) bytes of data.'\n"
                      "echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=40.2 ms\"\n"
                      "echo 'no answer yet for icmp_seq=2'\n"
                      "echo '2 packets transmitted, 1 received, 50% packet loss, time 1001ms'\n"
                      "echo 'rtt min/avg/max/mdev = 40.2/40.2/40.2/0.0 ms'\nexit 1")
        << QStringList{"reply 40", "timeout", "summary"};
    // The message must be read from standard error too. No summary was printed and the exit code
    // is 2, so the run adds one itself.
    QTest::newRow("unknown name on standard error, summary made up")
        << QByteArray("echo \"ping: $addr: Name or service not known\" >&2\nexit 2")
        << QStringList{"error", "summary"};
    QTest::newRow("nothing printed, exit 0: no summary") << QByteArray("exit 0") << QStringList{};
    // The rest of the output that no line break ended has to be parsed when the program ends. The
    // doubled percent sign is for printf, which prints it as one.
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
    // Connected before start, so that no early event is missed.
    connect(&run, &PingRun::event, this, [&seen](const PingEvent &event) { seen.append(describe(event)); });
    QSignalSpy finished(&run, &PingRun::finished);
    run.start();
    // The events are compared as soon as finished has come, so a run that reported an event after
    // finished would fail here.
    QVERIFY(finished.wait());
    QCOMPARE(seen, events);
}

// The rows sit at the bounds: up to 199 ms is "vgood", 200 to 499 is "average" and 500 is "poor".
// The fraction is cut off before the comparison, so 199.99 counts as 199 and 499.7 as 499.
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
    // The probe is a temporary that is destroyed at the end of this statement, so the result has
    // to arrive without it; only the receiver stays alive.
    LatencyProbe(standIn()).qualityProbe(QStringLiteral("127.0.0.1"), &receiver,
                                         [&results](const QString &result) { results.append(result); });
    QTRY_COMPARE(results, QStringList{quality});

    // The program is ended after the first event.
    QFile pidFile(m_dir.filePath(QStringLiteral("pid")));
    // The script writes its id before it prints anything, so the file must be there once a result
    // has arrived.
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(pidFile.readAll().trimmed());
    QVERIFY(!pid.isEmpty());
    // An entry in /proc also remains for a process that has ended but has not been waited for, so
    // this checks that the program was both ended and reaped.
    QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + pid));
    // Ending the program must not cause a second result.
    QCOMPARE(results.size(), 1);
}

void LatencyProbeTest::qualityProbeOfLoopbackWithRealPing()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
        QSKIP("no ping program on this machine");
    QProcess check;
    // A single ping tried beforehand tells a machine that forbids ping from a probe that fails,
    // and skips the case on the former.
    check.start(QStringLiteral("ping"), {"-4", "-n", "-c", "1", "-W", "2", "127.0.0.1"});
    if (!check.waitForFinished(5000) || check.exitCode() != 0)
        QSKIP("ping of 127.0.0.1 is not permitted here");

    QObject receiver;
    // The starting text is none of the possible results, so the comparison cannot pass before the
    // callback has run.
    QString quality = QStringLiteral("none yet");
    // No path is given, so this is the case that uses the probe's default program.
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

    // Each list is turned into JSON inside the callback, which keeps its state at that moment for
    // the checks below.
    QList<QJsonArray> updates;
    // The returned sweep must be held until the checks are done, because destroying it ends its
    // programs.
    const auto sweep = LatencyProbe(standIn()).smartLocationSweep(
        QJsonArray{a, b}, [&updates](const SmartLocations &list) { updates.append(list.toJsonArray()); });
    QVERIFY(sweep);

    // The placeholder is there before any run has ended.
    QCOMPARE(updates.size(), 1);
    const QJsonObject placeholder{{"id", 7},          {"server_group_id", "g7"},  {"server_name", "Alpha"},
                                  {"ip", "127.0.0.2"}, {"flag", "//flags/7.png"}, {"time", 9999}};
    QCOMPARE(updates.first(), QJsonArray{placeholder});

    // One update for the placeholder and one for each of the two runs that end.
    QTRY_COMPARE(updates.size(), 3);
    const QStringList afterB = idsAndTimes(updates.at(1));
    // A may have answered already, but B's 30 ms is the fastest of all.
    QCOMPARE(afterB.first(), QStringLiteral("9:30"));
    // B's lost request is kept as a null record, and its summary adds one more record with 9999.
    QVERIFY(afterB.contains(QStringLiteral("9:null")));
    QVERIFY(afterB.contains(QStringLiteral("9:9999")));

    const QJsonArray final = updates.at(2);
    const QStringList order = idsAndTimes(final);
    // QJsonObject returns its keys in alphabetical order, so the expected list is written that
    // way.
    for (const QJsonValue &record : final)
        QCOMPARE(record.toObject().keys(),
                 (QStringList{"flag", "id", "ip", "server_group_id", "server_name", "time"}));
    QCOMPARE(order.mid(0, 3), (QStringList{"9:30", "7:40", "7:45"}));
    // These three records tie at 9999 and stand in the order they arrived, which depends on the
    // timing of two programs; sorting the texts makes the check independent of it.
    QStringList slowest = order.mid(3);
    slowest.sort();
    QCOMPARE(slowest, (QStringList{"7:9999", "9:9999", "9:null"}));
    // The other fields must move together with the time when the list is sorted.
    const QJsonObject fastest = final.first().toObject();
    QCOMPARE(fastest.value("ip").toString(), QStringLiteral("127.0.0.3"));
    QCOMPARE(fastest.value("server_name").toString(), QStringLiteral("Beta"));
}

void LatencyProbeTest::sweepOfNoServersFails()
{
    bool updated = false;
    // With no servers the call returns a null sweep and does not even hand over a placeholder.
    QVERIFY(!LatencyProbe().smartLocationSweep(QJsonArray{}, [&updated](const SmartLocations &) { updated = true; }));
    QVERIFY(!updated);
}

void LatencyProbeTest::recordsInTheListsOrder_data()
{
    // Records of the servers a, b and c as they arrive: a reply's time in ms,
    // "-" a lost request, "!" an error or a summary (9999); "|" a run ends and
    // the list is handed over.
    QTest::addColumn<QString>("arrivals");

    // At equal times the earlier record stays ahead across hand-overs too: the list is 1:40 2:40
    // first, then 1:40 2:40 3:40 1:40.
    QTest::newRow("equal times keep the order of arrival") << "a40 b40 | c40 a40 | b40 c40 |";
    // The last list is 1:10 2:30 3:30 1:40: the new 10 ms goes to the front, and c's 30 ms goes
    // behind b's equal one.
    QTest::newRow("a faster record goes first at once") << "a40 | b30 | c30 a10 |";
    QTest::newRow("lost requests, errors and summaries tie at 9999") << "a- b! | c! a! b- | c- a40 |";
    // The first list is 2:null 1:10000. The second is 2:9998 2:null 3:9999 1:9999 1:10000, with
    // the tie at 9999 in the order of arrival.
    QTest::newRow("a reply slower than 9999 ms comes after them") << "a10000 b- | c! a9999 b9998 |";
    QTest::newRow("no server answers") << "a- a! | b! b! | c- c! |";
    // The records of b and a are faster than the 50 ms already handed over and go in front of it,
    // yet the first list must still show 1:50 alone.
    QTest::newRow("later records leave a list handed over as it was") << "a50 | b10 c- b20 | a5 |";
}

// The list kept in order as records arrive is at every hand-over the list
// that sorting everything again gave.
void LatencyProbeTest::recordsInTheListsOrder()
{
    QFETCH(QString, arrivals);
    const QJsonArray servers{server(1, "127.0.0.1", "A"), server(2, "127.0.0.2", "B"), server(3, "127.0.0.3", "C")};
    const auto records = std::make_shared<SmartLocationRecords>(servers);
    ReferenceList reference;
    QList<SmartLocations> handedOver;
    QList<QJsonArray> expected;
    for (const QString &arrival : arrivals.split(u' ', Qt::SkipEmptyParts)) {
        if (arrival == QLatin1String("|")) {
            // The list gets the shared records and their count at this moment, while records goes
            // on growing in the following steps.
            handedOver.append(SmartLocations(records, records->size()));
            expected.append(reference.afterRunEnded());
            // The short form is compared first because its failure message is easier to read; the
            // next line then compares every field.
            QCOMPARE(idsAndTimes(handedOver.last().toJsonArray()), idsAndTimes(expected.last()));
            QCOMPARE(handedOver.last().toJsonArray(), expected.last());
            QCOMPARE(handedOver.last().size(), expected.last().size());
            QCOMPARE(handedOver.last().first(), expected.last().first().toObject());
            continue;
        }
        // The letter gives the index into servers, and ids are one higher: "c" is index 2, id 3.
        const int index = arrival.at(0).unicode() - 'a';
        const QString time = arrival.mid(1);
        const std::optional<int> ms = time == QLatin1String("-") ? std::nullopt
                                    : time == QLatin1String("!") ? std::optional(9999)
                                                                 : std::optional(time.toInt());
        // Both lists get the same record in the same order, so a difference can only come from how
        // they sort.
        records->add(index, ms);
        reference.add(recordOf(servers.at(index).toObject(), ms));
    }
    // A list handed over earlier is not changed by the records that came after it.
    for (int i = 0; i < handedOver.size(); ++i) {
        QCOMPARE(handedOver.at(i).toJsonArray(), expected.at(i));
        QCOMPARE(handedOver.at(i).first(), expected.at(i).first().toObject());
    }
}

// One program at a time, so that the records arrive in a known order: every
// list handed over is the one the sweep handed over before after one of the
// runs, in the order of the runs, the last one after the last run.
void LatencyProbeTest::sweepHandsOverTheSameListsAsBefore()
{
    // The script branch of one server, and the times of the records its run must give in order,
    // the summary's 9999 included.
    struct Scripted
    {
        QByteArray output;
        QList<std::optional<int>> records;
    };
    const auto reply = [](const char *time) {
        return QByteArray("echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=") + time + " ms\"\n";
    };
    const QByteArray lost = "echo 'no answer yet for icmp_seq=1'\n";
    const QByteArray summary = "echo '2 packets transmitted, 1 received, 50% packet loss, time 1001ms'\n";
    const QByteArray unreachable = "echo \"From $addr icmp_seq=1 Destination Host Unreachable\"\n";
    // Servers 4 and 7 both answer in 20 ms, which tests a tie across runs. Server 5 prints nothing
    // and exits with 0, so it adds no record. Servers 3 and 6 print no summary and exit with an
    // error code, so their last 9999 comes from the summary that the run makes up.
    const QList<Scripted> scripted{
        {reply("30.5") + reply("30.2") + summary, {30, 30, 9999}},
        {lost + reply("30.9") + summary + "exit 1", {std::nullopt, 30, 9999}},
        {unreachable + unreachable + "exit 1", {9999, 9999, 9999}},
        {reply("20.0") + lost + summary + "exit 1", {20, std::nullopt, 9999}},
        {"exit 0", {}},
        {"echo \"ping: $addr: Name or service not known\" >&2\nexit 2", {9999, 9999}},
        {reply("20.7") + lost + summary + "exit 1", {20, std::nullopt, 9999}},
    };
    QByteArray script = "case \"$addr\" in\n";
    QJsonArray servers;
    for (int i = 0; i < scripted.size(); ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(i + 1);
        // One branch of the shell's case statement for each address, so a single script plays all
        // servers.
        script += address.toLatin1() + ")\n" + scripted.at(i).output + "\n;;\n";
        servers.append(server(i + 1, address, QStringLiteral("Server %1").arg(i + 1)));
    }
    useStandIn(script + "esac");

    QList<QJsonArray> afterEachRun;
    ReferenceList reference;
    for (int i = 0; i < scripted.size(); ++i) {
        for (const std::optional<int> &time : scripted.at(i).records)
            reference.add(recordOf(servers.at(i).toObject(), time));
        // The expected lists are worked out before the sweep starts, one per run. Run 5 adds no
        // record, so its list equals that of run 4.
        afterEachRun.append(reference.afterRunEnded());
    }

    LatencyProbe probe(standIn(), 1);
    QList<QJsonArray> updates;
    const auto sweep =
        probe.smartLocationSweep(servers, [&updates](const SmartLocations &list) { updates.append(list.toJsonArray()); });
    // The spy can attach only after the call has returned the sweep; the event loop does not run
    // in between, so it does not miss the signal.
    QSignalSpy finished(sweep.get(), &SmartLocationSweep::finished);
    QVERIFY(finished.wait());
    QCOMPARE(finished.size(), 1);

    QCOMPARE(updates.first(), QJsonArray{recordOf(servers.first().toObject(), 9999)});
    // Index of the run matched last; -1 means none so far.
    qsizetype run = -1;
    for (const QJsonArray &update : updates.mid(1)) {
        // Searching from run + 1 makes the updates follow the order of the runs but lets a run
        // pass without an update of its own. A list that is not found gives -1, which fails the
        // check below even for the first update.
        const qsizetype matching = afterEachRun.indexOf(update, run + 1);
        QVERIFY2(matching > run, qPrintable(idsAndTimes(update).join(u' ')));
        run = matching;
    }
    QCOMPARE(idsAndTimes(updates.last()), idsAndTimes(afterEachRun.last()));
    QCOMPARE(updates.last(), afterEachRun.last());
}

void LatencyProbeTest::sweepRunsAtMostTheLimitAtOnce()
{
    // Each program waits until the test lets them all go, and notes when it
    // starts and when it is about to end.
    const QByteArray folder = QFile::encodeName(m_dir.path());
    // The programs append to one shared file, so its lines show the order of starts and ends
    // across all of them.
    useStandIn("echo \"start $addr\" >> '" + folder + "/runs'\n"
               "while [ ! -e '" + folder + "/go' ]; do sleep 0.02; done\n"
               "echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=5.0 ms\"\n"
               "echo '1 packets transmitted, 1 received, 0% packet loss, time 0ms'\n"
               "echo \"end $addr\" >> '" + folder + "/runs'");
    const QString runs = m_dir.filePath(QStringLiteral("runs"));
    QFile::remove(runs);
    // A "go" file left behind would let the programs through at once, and they might never
    // overlap.
    QFile::remove(m_dir.filePath(QStringLiteral("go")));
    constexpr int limit = 3;
    QJsonArray servers;
    QStringList addresses;
    // Ten servers against a limit of three, so seven have to wait for a place.
    for (int i = 1; i <= 10; ++i) {
        addresses.append(QStringLiteral("127.0.0.%1").arg(i));
        servers.append(server(i, addresses.last(), QStringLiteral("Server %1").arg(i)));
    }

    LatencyProbe probe(standIn(), limit);
    SmartLocations last;
    const auto sweep = probe.smartLocationSweep(servers, [&last](const SmartLocations &list) { last = list; });
    QSignalSpy finished(sweep.get(), &SmartLocationSweep::finished);
    // No program can end before "go" exists, so the first three are certain to be running together
    // here.
    QTRY_COMPARE(linesOf(runs).size(), limit);
    // Opening for writing creates the file, which releases the waiting programs and all those
    // started later.
    QVERIFY(QFile(m_dir.filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly));
    QTRY_COMPARE(finished.size(), 1);

    // Replays the notes: a start adds one and an end takes one away. A program notes its end
    // before it exits, so a successor started after that exit is not counted together with it.
    int alive = 0;
    int mostAlive = 0;
    QStringList started;
    for (const QString &line : linesOf(runs)) {
        if (line.startsWith(QLatin1String("start "))) {
            started.append(line.mid(6));
            mostAlive = std::max(mostAlive, ++alive);
        } else {
            --alive;
        }
    }
    // Equality also fails a sweep that stays below the limit.
    QCOMPARE(mostAlive, limit);
    // Every server once.
    started.sort();
    addresses.sort();
    QCOMPARE(started, addresses);
    // Each run gives a reply and a summary, so ten servers make 20 records.
    QCOMPARE(last.size(), 2 * servers.size());
    QCOMPARE(last.first().value("time").toInt(), 5);
}

void LatencyProbeTest::sweepEndsItsPrograms_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("sweep destroyed (the screen was left)") << false;
    QTest::newRow("sweep started again over it") << true;
}

void LatencyProbeTest::sweepEndsItsPrograms()
{
    QFETCH(bool, replaced);
    // The first sweep's programs never end by themselves; the next sweep's answer at once.
    const QByteArray started = QFile::encodeName(m_dir.filePath(QStringLiteral("started")));
    // With exec the sleep takes over the shell's process and keeps the noted id, so ending that id
    // leaves no child behind. Addresses in 127.0.1.* do not match the pattern and go on to the
    // answer.
    useStandIn("echo \"$addr $$\" >> '" + started + "'\n"
               "case \"$addr\" in\n"
               "127.0.0.*) exec sleep 30;;\n"
               "esac\n"
               "echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=7.0 ms\"\n"
               "echo '1 packets transmitted, 1 received, 0% packet loss, time 0ms'");
    QFile::remove(QFile::decodeName(started));
    constexpr int limit = 3;
    QJsonArray first;
    for (int i = 1; i <= 6; ++i)
        first.append(server(i, QStringLiteral("127.0.0.%1").arg(i), QStringLiteral("Server %1").arg(i)));
    const QJsonArray next{server(11, "127.0.1.1", "Next 1"), server(12, "127.0.1.2", "Next 2")};

    LatencyProbe probe(standIn(), limit);
    int firstUpdates = 0;
    auto sweep = probe.smartLocationSweep(first, [&firstUpdates](const SmartLocations &) { ++firstUpdates; });
    // All three places must be taken and their ids noted before the sweep is ended or replaced.
    QTRY_COMPARE(linesOf(QFile::decodeName(started)).size(), limit);
    QStringList pids;
    for (const QString &line : linesOf(QFile::decodeName(started)))
        pids.append(line.section(u' ', 1));

    if (!replaced)
        sweep.reset();
    SmartLocations last;
    // When the first sweep was not reset, it is still held while this call runs, and the
    // assignment lets go of it only afterwards.
    sweep = probe.smartLocationSweep(next, [&last](const SmartLocations &list) { last = list; });
    for (const QString &pid : pids)
        QTRY_VERIFY2(!QFileInfo::exists(QStringLiteral("/proc/") + pid), qPrintable(pid));

    // The places of the ended programs go to the next sweep; none of the
    // first sweep's other servers is pinged any more, nor is anything more
    // handed over from it.
    QSignalSpy finished(sweep.get(), &SmartLocationSweep::finished);
    QVERIFY(finished.wait());
    QStringList addresses;
    for (const QString &line : linesOf(QFile::decodeName(started)))
        addresses.append(line.section(u' ', 0, 0));
    addresses.sort();
    QCOMPARE(addresses, (QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.1.1", "127.0.1.2"}));
    // The one update is the placeholder from the start of the first sweep.
    QCOMPARE(firstUpdates, 1);
    QStringList measured = idsAndTimes(last.toJsonArray());
    measured.sort();
    QCOMPARE(measured, (QStringList{"11:7", "11:9999", "12:7", "12:9999"}));
}

// The screen that asked is gone: its program ends with it, not 30 s later.
void LatencyProbeTest::qualityProbeEndsWithItsReceiver()
{
    const QString started = m_dir.filePath(QStringLiteral("started"));
    QFile::remove(started);
    useStandIn("echo \"$$\" > \"" + QFile::encodeName(started) + "\"\nexec sleep 30");
    const LatencyProbe probe(standIn());
    // Held by pointer so that the case can destroy it while the program is running.
    auto receiver = std::make_unique<QObject>();
    bool answered = false;
    probe.qualityProbe(QStringLiteral("127.0.0.2"), receiver.get(), [&answered](const QString &) { answered = true; });
    // Gives an empty text until the id is there, also in the moment when the shell has created the
    // file but not yet written to it.
    const auto startedId = [&started] {
        QFile file(started);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    };
    QTRY_VERIFY(!startedId().isEmpty());

    receiver.reset();
    // Checked once and without waiting: the program has to be gone by the time the receiver's
    // destructor returns.
    QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/") + startedId()), qPrintable(startedId()));
    // Gives a result that is still queued the chance to arrive, so that the check below would
    // notice it.
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

QTEST_MAIN(LatencyProbeTest)
#include "tst_latencyprobe.moc"
