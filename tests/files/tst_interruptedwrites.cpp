#include "burstgenerations.h"
#include "testsupport.h"

#include "files/clienttempfolder.h"
#include "files/privatefile.h"
#include "session/sessionstore.h"
#include "tunnel/openvpnprocesses.h"
#include "tunnel/ovpnconfigcheck.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

// The client's files survive a client killed at any moment while it writes
// them: write-burst writes one file generation after generation through the
// client's own code, is killed with SIGKILL after a random delay, and the
// file is read back with the client's own reader. It must hold the last
// generation the writer finished or the one it was writing, never a mix, a
// torn file or none. Beside it there may be its one temporary file, owner-only,
// never more: the next write and the client's removal of the file take that
// one too.
//
// The delays come from one seed, printed at the start; TAVRINVPN_KILL_SEED=N
// runs the same trials again.

namespace {

constexpr int trials = 100;
// The writer is killed this long at most after it finished its first
// generation; a generation takes a millisecond or a few, so kills land all
// over the burst.
constexpr std::chrono::microseconds longestDelay(25000);

enum class Writer { Store, Credentials, Profile };

// What one killed writer said: the generation it started from, and the last
// one it finished.
struct Burst
{
    qint64 started = -1;
    qint64 lastWritten = -1;
};

// Reads the writer's lines: "start N", then "wrote N" for each generation.
Burst readBurst(const QByteArray &output)
{
    Burst burst;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2)
            continue;
        if (words.at(0) == "start")
            burst.started = words.at(1).toLongLong();
        else if (words.at(0) == "wrote")
            burst.lastWritten = words.at(1).toLongLong();
    }
    if (burst.lastWritten < 0)
        burst.lastWritten = burst.started;
    return burst;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The generation the store holds, read by the client's own store: every key
// of one generation, or nullopt (with what is wrong) for a mix or a store
// that could not be read.
std::optional<qint64> storeGeneration(const QString &path, QString *problem)
{
    if (!QFile::exists(path))
        return 0;
    QJsonParseError error;
    QJsonDocument::fromJson(fileBytes(path), &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("the file is not JSON: ") + error.errorString();
        return std::nullopt;
    }
    SessionStore store(path, nullptr);
    QObject receiver;
    bool loaded = false;
    store.obtain(&receiver, [&loaded](SessionStore &) { loaded = true; });
    if (!QTest::qWaitFor([&] { return loaded; }, 10000)) {
        *problem = QStringLiteral("the store did not load");
        return std::nullopt;
    }
    const qint64 g = store.value(SessionKey::serverId).value_or(-1);
    if (store.value(SessionKey::email) != BurstGeneration::email(g)
        || store.value(SessionKey::accessToken) != BurstGeneration::accessToken(g)
        || store.value(SessionKey::duration) != BurstGeneration::duration(g)
        || store.value(SessionKey::darkMode) != BurstGeneration::darkMode(g)) {
        *problem = QStringLiteral("the keys are not all of generation %1: %2").arg(g).arg(QString::fromUtf8(fileBytes(path)));
        return std::nullopt;
    }
    return g;
}

// The generation of the credentials file: the user name and password of one
// generation, as OpenVPN reads them (two lines).
std::optional<qint64> credentialsGeneration(const QString &path, QString *problem)
{
    if (!QFile::exists(path))
        return 0;
    const QList<QByteArray> lines = fileBytes(path).split('\n');
    const qint64 g = lines.value(0).mid(int(qstrlen("user-"))).toLongLong();
    if (lines.size() < 2 || lines.at(0) != BurstGeneration::username(g).toUtf8()
        || lines.at(1) != BurstGeneration::password(g).toUtf8()) {
        *problem = QStringLiteral("not the credentials of one generation: %1 lines").arg(lines.size());
        return std::nullopt;
    }
    return g;
}

// The generation of the profile: a profile the client's check accepts, whole,
// of one generation.
std::optional<qint64> profileGeneration(const QString &path, qint64 expectedAtLeast, QString *problem)
{
    const QString text = QString::fromUtf8(fileBytes(path));
    for (const qint64 g : {expectedAtLeast, expectedAtLeast + 1}) {
        if (text == BurstGeneration::profile(g) && OvpnConfigCheck::check(text).refusal.isEmpty())
            return g;
    }
    *problem = QFile::exists(path) ? QStringLiteral("the profile is neither of generation %1 nor the next").arg(expectedAtLeast)
                                   : QStringLiteral("there is no profile");
    return std::nullopt;
}

// Where the client's code puts the writer's file.
QString pathOf(Writer writer, const QString &folder, const OpenVpnProcesses &processes)
{
    switch (writer) {
    case Writer::Store:
        return QDir(folder).filePath(QStringLiteral("session.json"));
    case Writer::Credentials:
        return processes.credentialsFilePath();
    case Writer::Profile:
        return processes.ovpnFilePath(BurstGeneration::serviceId);
    }
    return {};
}

// The generation the writer's file holds; `lastWritten`: the last one the writer finished.
std::optional<qint64> generationIn(Writer writer, const QString &path, qint64 lastWritten, QString *problem)
{
    switch (writer) {
    case Writer::Store:
        return storeGeneration(path, problem);
    case Writer::Credentials:
        return credentialsGeneration(path, problem);
    case Writer::Profile:
        return profileGeneration(path, lastWritten, problem);
    }
    return std::nullopt;
}

} // namespace

class InterruptedWritesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        bool fromEnvironment = false;
        const quint64 given = qEnvironmentVariable("TAVRINVPN_KILL_SEED").toULongLong(&fromEnvironment);
        m_seed = fromEnvironment ? given : std::random_device()();
        qInfo("seed: %llu (TAVRINVPN_KILL_SEED=%llu runs the same trials again)", m_seed, m_seed);
    }

    void killedWriterLeavesTheOldOrTheNewFile_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("mode"); // write-burst's name for it
        QTest::newRow("session store") << Writer::Store << "store";
        QTest::newRow("credentials file") << Writer::Credentials << "credentials";
        QTest::newRow("server profile") << Writer::Profile << "profile";
    }

    void killedWriterLeavesTheOldOrTheNewFile()
    {
        QFETCH(Writer, writer);
        QFETCH(QString, mode);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const ClientTempFolder tempFolder(folder.path());
        const OpenVpnProcesses processes(QString(), tempFolder);
        const QString path = pathOf(writer, folder.path(), processes);
        const QString name = QFileInfo(path).fileName();
        const QString temporaryName = QLatin1Char('.') + name + QLatin1String(".new");
        const QDir files(QFileInfo(path).absolutePath());
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

        std::mt19937_64 random(m_seed + quint64(writer));
        std::uniform_int_distribution<qint64> delay(0, longestDelay.count());
        qint64 written = 0;
        int killedWhileWriting = 0;
        for (int trial = 0; trial < trials; ++trial) {
            QProcess burst;
            burst.start(QStringLiteral(WRITE_BURST_PROGRAM), {mode, folder.path()});
            QByteArray output;
            while (!output.contains("wrote") && burst.waitForReadyRead(10000))
                output += burst.readAllStandardOutput();
            QVERIFY2(output.contains("wrote"), qPrintable(burst.errorString() + burst.readAllStandardError()));
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            burst.kill();
            QVERIFY(burst.waitForFinished(10000));
            QCOMPARE(burst.exitStatus(), QProcess::CrashExit);
            const Burst said = readBurst(output + burst.readAllStandardOutput());
            QVERIFY2(said.started >= 0, burst.readAllStandardError().constData());
            QCOMPARE(said.started, written);

            QString problem;
            const std::optional<qint64> found = generationIn(writer, path, said.lastWritten, &problem);
            const QByteArray where = QStringLiteral("trial %1 (generations %2 to %3): ")
                                         .arg(trial)
                                         .arg(said.started)
                                         .arg(said.lastWritten)
                                         .toUtf8();
            QVERIFY2(found.has_value(), (where + problem.toUtf8()).constData());
            QVERIFY2(*found == said.lastWritten || *found == said.lastWritten + 1,
                     (where + "the file holds generation " + QByteArray::number(*found)).constData());
            if (*found > 0) {
                killedWhileWriting += *found > said.lastWritten || QFile::exists(files.filePath(temporaryName));
                QStringList left = files.entryList(QDir::Files | QDir::Hidden);
                QVERIFY2(left.removeAll(name) == 1 && (left.isEmpty() || left == QStringList{temporaryName}),
                         (where + "the folder holds " + files.entryList(QDir::Files | QDir::Hidden).join(u' ').toUtf8())
                             .constData());
                for (const QString &file : files.entryList(QDir::Files | QDir::Hidden))
                    QCOMPARE(QFile::permissions(files.filePath(file)), ownerOnly);
            }
            written = *found;
        }

        qInfo("%d of %d kills came while a generation was being written", killedWhileWriting, trials);
        removePrivateFile(path);
        QCOMPARE(files.entryList(QDir::Files | QDir::Hidden), QStringList());
    }

private:
    quint64 m_seed = 0;
};

QTEST_GUILESS_MAIN(InterruptedWritesTest)
#include "tst_interruptedwrites.moc"
