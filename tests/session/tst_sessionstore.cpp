/*
 * Tests the session store against real files in a temporary folder and a scripted credential store
 * in memory. They cover typed values, queued access, when and how saves reach the disk, file
 * permissions, damaged files, and where the access token ends up when the vault accepts, refuses
 * or is absent. A restart is played by destroying one store and opening another on the same path.
 * The store works through the event loop, so tests wait for loading first, and either poll for
 * background saves or call flush. Secrets carry a common marker that the cleanup searches for in
 * the console output.
 */
#include "session/keychainvault.h"
#include "session/secretvault.h"
#include "session/sessionkeys.h"
#include "session/sessionstore.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <limits>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// Every secret in these tests contains this marker, so one look at the
// captured console output after each test covers them all.
constexpr char secretMarker[] = "SECRET";

// Builds the marked test value: secret("token") gives "token-SECRET". A secret made any other way
// would slip past the console and file searches for the marker.
QString secret(const char *name)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(name), QLatin1String(secretMarker));
}

// A credential store in memory. Answers come on the next turn of the event
// loop, or, with holdAnswers, only when the test releases them.
class FakeVault : public QObject, public SecretVault
{
public:
    // Open to the tests, which fill it before a store loads and inspect it afterwards. It outlives
    // the single store, so it carries the vault's contents over a restart.
    QHash<QString, QString> entries;
    // What every request gets instead of an answer from the entries: no
    // store on this machine, or a store that refuses.
    std::optional<Outcome> trouble;
    // These two flags matter only while trouble is empty. A refused write or removal leaves the
    // entries as they were and answers Refused.
    bool acceptsWrites = true;
    bool acceptsRemovals = true;
    bool holdAnswers = false;
    // Counted when the request is made and not when it is answered, so a test can check it while
    // answers are still held back.
    int removeRequests = 0;
    // Drops just before a reply runs. A reply that makes a new request raises it again, so waiting
    // for 0 also covers follow-up requests.
    int outstanding = 0; // requests not answered yet
    QList<std::function<void()>> heldAnswers;

    // The two outcome types differ, so trouble is translated: NoStore stays NoStore and any other
    // trouble becomes Refused. The flags for writes and removals have no influence on reading.
    void read(const QString &name,
              std::function<void(ReadOutcome, const QString &)> done) override
    {
        // Trouble and entries are looked up when the answer runs, not when the request is made.
        // Changing the vault in between changes the answer.
        answer([this, name, done] {
            if (trouble)
                done(*trouble == Outcome::NoStore ? ReadOutcome::NoStore : ReadOutcome::Refused, {});
            else if (entries.contains(name))
                done(ReadOutcome::Found, entries.value(name));
            else
                done(ReadOutcome::NotFound, {});
        });
    }

    void write(const QString &name, const QString &value, std::function<void(Outcome)> done) override
    {
        // The entry also changes only when the answer runs. If writes of first, second and last
        // were pending together and released in reverse, first would be what remains, which is the
        // situation the answer-order test creates.
        answer([this, name, value, done] {
            if (trouble)
                return done(*trouble);
            if (acceptsWrites)
                entries.insert(name, value);
            done(acceptsWrites ? Outcome::Done : Outcome::Refused);
        });
    }

    void remove(const QString &name, std::function<void(Outcome)> done) override
    {
        ++removeRequests;
        answer([this, name, done] {
            if (trouble)
                return done(*trouble);
            if (acceptsRemovals)
                entries.remove(name);
            done(acceptsRemovals ? Outcome::Done : Outcome::Refused);
        });
    }

private:
    // Common path of all three requests: counts the request, wraps the reply so that it uncounts
    // itself, then holds or schedules it. Nothing is answered inside the call, so callers see the
    // same asynchronous behaviour in both modes.
    void answer(std::function<void()> reply)
    {
        ++outstanding;
        auto counted = [this, reply = std::move(reply)] {
            --outstanding;
            reply();
        };
        // The mode is read at the time of the request, so switching holdAnswers off later does not
        // release what is already in the list. A held reply captures this and must be run while
        // the vault exists, whereas the timer is tied to the vault and dies with it.
        if (holdAnswers)
            heldAnswers << std::move(counted);
        else
            QTimer::singleShot(0, this, std::move(counted));
    }
};

// The credential store a test runs with: one that answers, one that refuses
// to keep the token, one that refuses everything, none on this machine (the
// vault says so), or no vault at all.
enum class VaultSetup { Answering, RefusingWrites, Refusing, NoStore, None };

// Switches an existing vault without touching its entries or acceptsRemovals, so a test can change
// the behaviour between two runs while the stored token stays. None is treated like Answering
// here; the test itself has to pass a null vault for it.
void setUp(FakeVault &vault, VaultSetup setup)
{
    vault.acceptsWrites = setup != VaultSetup::RefusingWrites;
    if (setup == VaultSetup::Refusing)
        vault.trouble = SecretVault::Outcome::Refused;
    else if (setup == VaultSetup::NoStore)
        vault.trouble = SecretVault::Outcome::NoStore;
    else
        vault.trouble.reset();
}

// Spins the event loop until the store calls back, or gives up after the timeout. The receiver is
// local on purpose: obtain skips receivers that are gone, so after a timeout a late callback
// cannot write to the flag that went out of scope.
[[nodiscard]] bool waitUntilLoaded(SessionStore &store, int timeoutMs = 5000)
{
    QObject receiver;
    bool ready = false;
    store.obtain(&receiver, [&ready](SessionStore &) { ready = true; });
    return QTest::qWaitFor([&ready] { return ready; }, timeoutMs);
}

// A file that is missing or cannot be opened gives empty bytes, just like an empty one. That lets
// callers poll for a file that does not exist yet.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder too, since the store's folder does not exist at the start of a test. A
// failed QVERIFY returns only from this helper; the test is marked as failed but its caller
// carries on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(bytes) == bytes.size());
}

// Unparsable content or a missing file ends up as an empty object, because each JSON step falls
// back to an empty value. A check that a key is absent therefore needs another check that the file
// was readable.
QJsonObject storedValues(const QString &path)
{
    const QJsonObject root = QJsonDocument::fromJson(fileBytes(path)).object();
    return root.value(QLatin1String("values")).toObject();
}

// The file's record that the credential store holds the access token.
constexpr char tokenInVaultMarker[] = "accessTokenInVault";

// An absent marker reads as false, the same as a file that cannot be parsed.
bool fileRecordsTokenInVault(const QString &path)
{
    return QJsonDocument::fromJson(fileBytes(path)).object().value(tokenInVaultMarker).toBool();
}

// Builds a file the store accepts: format name, version 1 and the values below their own key. The
// vault marker is added only when true, so its absence stands for "not in the vault".
QByteArray storeFile(const QJsonObject &values, bool tokenInVault = false)
{
    QJsonObject root{{QLatin1String("format"), QLatin1String("tavrinvpn-session")},
                     {QLatin1String("version"), 1},
                     {QLatin1String("values"), values}};
    if (tokenInVault)
        root.insert(QLatin1String(tokenInVaultMarker), true);
    return QJsonDocument(root).toJson();
}

// Includes hidden entries, so a temporary file left beside the store file shows up in the list
// whatever it is called.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

#ifdef Q_OS_LINUX
// Reads the mode straight from the system, as a second opinion beside Qt's permission flags. The
// mask drops the file type bits, and -1 for a failed stat cannot equal an expected mode.
int modeBits(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777)
                                                                     : -1;
}

// While alive, no file of this process may grow beyond `bytes`.
class FileSizeLimit
{
public:
    // The limit applies to the whole process, so an instance should live just around the write
    // under test. The value must not exceed the current hard limit, which setrlimit would reject.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default this signal ends the process when a write crosses the limit. Ignored, it lets
        // the write fail with an error that the store can handle.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit is kept, since an unprivileged process
        // could not raise it again in the destructor.
        const rlimit limited{bytes, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // Put back after the limit, so the default handler is not active while the small limit
        // still applies.
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved = {};
    void (*m_savedHandler)(int) = nullptr;
};
#endif

} // namespace

// Each test gets its own folder and console capture from init, and cleanup then searches the
// captured lines for secrets. Tests with a _data partner run once per row, and init and cleanup
// surround each row as well.
class TestSessionStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysHaveOneTypeEach();
    void writeIsVisibleToTheNextReaderBeforeItIsPersisted();
    void valuesSurviveARestart_data();
    void valuesSurviveARestart();
    void obtainRunsQueuedInOrderAndOnlyForLiveReceivers();
    void failedSaveKeepsMemoryAndIsRetried();
    void connectedTimeAloneIsSavedAtMostEveryTenSeconds();
    void interruptedSaveLeavesTheOldFileIntact();
    void fileAndFolderAreOwnerOnly();
    void unusableFileStartsEmptyAndIsReplacedOnWrite_data();
    void unusableFileStartsEmptyAndIsReplacedOnWrite();
    void mistypedStoredValuesAreDroppedOthersKept();
    void tokenPlacementAtLoad_data();
    void tokenPlacementAtLoad();
    void tokenWriteAndRemove_data();
    void tokenWriteAndRemove();
    void lastTokenWriteWinsWhateverOrderTheVaultAnswers_data();
    void lastTokenWriteWinsWhateverOrderTheVaultAnswers();
    void signOutHoldsWhileTheVaultStillHasTheToken_data();
    void signOutHoldsWhileTheVaultStillHasTheToken();
    void keychainWithoutSessionBusFindsNoStore();

private:
    // Checks a single key completely: its name, its registered type, and the loading of a fitting
    // and an unfitting stored value.
    template<typename T>
    void expectStoredAs(SessionKeyOf<T> key, const char *name, const T &sample);
    // The config subfolder is not created by init, so a store that saves here has to create it
    // first.
    QString storePath() const { return m_dir->filePath(QStringLiteral("config/session.json")); }
    QStringList consoleLines() const { return m_console->lines(); }
    // The quotes are part of the search so that one key's name inside another does not count:
    // "serverid" with its quotes does not match a line about "previousserverid".
    QStringList consoleLinesNamingKey(const QString &key) const
    {
        return consoleLines().filter(QLatin1Char('"') + key + QLatin1Char('"'));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Optional so that capturing can start in init and end in cleanup, before the checks there
    // report anything.
    std::optional<ConsoleCapture> m_console;
};

void TestSessionStore::initTestCase()
{
#ifdef Q_OS_UNIX
    // With the usual umask a file created without care is readable by others.
    ::umask(022);
#endif
}

// Replacing the folder object deletes the previous test's folder, so no file is carried over from
// one test or row to the next.
void TestSessionStore::init()
{
    m_console.emplace();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The lines are copied out before the capture ends, because they are no longer reachable once it
// is reset.
void TestSessionStore::cleanup()
{
    const QStringList lines = consoleLines();
    m_console.reset();
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String(secretMarker)), "a console line carried a secret");
}

// Every key is stored under its name with its own type, so a value read back
// has that type; a stored value of another type is dropped when the file is
// read, with a console line that names the key and never the value.
template<typename T>
void TestSessionStore::expectStoredAs(SessionKeyOf<T> key, const char *name, const T &sample)
{
    // The name is compared with a literal because it is what existing files contain. A renamed key
    // would no longer find its stored value.
    QCOMPARE(key.toString(), QLatin1String(name));
    QCOMPARE(sessionKeyType(QLatin1String(name)), std::optional(key.type()));

    // Picks a JSON type the key does not have: text for a bool key, true for the others. The text
    // carries the secret marker, so printing the rejected value would fail the cleanup.
    const QJsonValue otherType = std::is_same_v<T, bool> ? QJsonValue(secret("text")) : QJsonValue(true);
    for (const QJsonValue &stored : {QJsonValue(sample), otherType}) {
        writeBytes(storePath(), storeFile(QJsonObject{{QLatin1String(name), stored}}));
        // The capture runs through the whole test and the same key may have been reported before,
        // so only the increase is compared.
        const qsizetype linesBefore = consoleLinesNamingKey(QLatin1String(name)).size();
        // Without a vault the token is read from the file like any other value, which lets
        // accesstoken go through the same check.
        SessionStore store(storePath(), nullptr);
        QVERIFY(waitUntilLoaded(store));
        // For serverid the loop first stores -42, expecting -42 back and no new line, then true,
        // expecting no value and exactly one new line.
        const bool ownType = stored == QJsonValue(sample);
        QCOMPARE(store.value(key), ownType ? std::optional(sample) : std::nullopt);
        QCOMPARE(consoleLinesNamingKey(QLatin1String(name)).size() - linesBefore, ownType ? 0 : 1);
    }
}

// Goes through the keys one by one. Each call rewrites the store file, so the keys do not
// influence each other.
void TestSessionStore::keysHaveOneTypeEach()
{
    const QString text = secret("text");
    // The sample is converted to the key's own value type, so an int literal such as -42 becomes
    // whatever type the key holds. A failed check inside the helper returns only from the helper,
    // hence the result for QVERIFY, which stops the test at the key concerned.
    const auto check = [this](auto key, const char *name, const auto &sample) {
        expectStoredAs(key, name, typename decltype(key)::Value(sample));
        return !QTest::currentTestFailed();
    };
    QVERIFY(check(SessionKey::accessToken, "accesstoken", text));
    QVERIFY(check(SessionKey::email, "email", text));
    QVERIFY(check(SessionKey::userId, "userid", text));
    QVERIFY(check(SessionKey::serviceId, "serviceid", text));
    QVERIFY(check(SessionKey::serverId, "serverid", -42));
    QVERIFY(check(SessionKey::isConnected, "isconnected", 1));
    // The stored name is spelled clickfromsever and must stay so to match existing files. The last
    // check of this test makes sure that the spelling clickfromserver is not taken for a key.
    QVERIFY(check(SessionKey::clickFromServer, "clickfromsever", 1));
    QVERIFY(check(SessionKey::isClickFromLocation, "isclickfromlocation", 1));
    QVERIFY(check(SessionKey::duration, "duration", 125));
    QVERIFY(check(SessionKey::previousServerId, "previousserverid", 12));
    QVERIFY(check(SessionKey::firstTimeLogin, "firsttimelogin", 1));
    QVERIFY(check(SessionKey::numberOfServices, "numberofservices", 3));
    QVERIFY(check(SessionKey::darkMode, "darkmode", true));
    QCOMPARE(sessionKeyType(QStringLiteral("clickfromserver")), std::nullopt);
}

// Two screens ask for the session before it has loaded. The first writes, and the second must
// already see the values although no file exists yet.
void TestSessionStore::writeIsVisibleToTheNextReaderBeforeItIsPersisted()
{
    SessionStore store(storePath(), nullptr);
    QSignalSpy persisted(&store, &SessionStore::persisted);
    QObject serversScreen;
    QObject connectionScreen;

    store.obtain(&serversScreen, [](SessionStore &session) {
        session.set(SessionKey::clickFromServer, 1);
        session.set(SessionKey::serverId, 812);
    });
    std::optional<qint64> seenServer;
    // Starts as true so that the check below can pass only if the second callback has run and
    // found no file.
    bool fileExistedWhenRead = true;
    store.obtain(&connectionScreen, [&](SessionStore &session) {
        seenServer = session.value(SessionKey::serverId);
        fileExistedWhenRead = QFile::exists(storePath());
    });

    QTRY_VERIFY(seenServer.has_value());
    QCOMPARE(*seenServer, 812);
    QVERIFY(!fileExistedWhenRead);

    // Both writes reach the disk in one save.
    QTRY_COMPARE(persisted.count(), 1);
    // Gives a superfluous second save the chance to arrive before the count is checked again.
    QCoreApplication::processEvents();
    QCOMPARE(persisted.count(), 1);
    // The signal's argument tells whether the save succeeded, so counting the signals alone would
    // not be enough.
    QCOMPARE(persisted.at(0).at(0).toBool(), true);
    const QJsonObject onDisk = storedValues(storePath());
    QCOMPARE(onDisk.value(SessionKey::serverId.toString()).toInteger(), 812);
    QCOMPARE(onDisk.value(SessionKey::clickFromServer.toString()).toInteger(), 1);
}

// Runs the same checks for both ways to the disk: the flush made at exit and the save the store
// starts by itself.
void TestSessionStore::valuesSurviveARestart_data()
{
    QTest::addColumn<bool>("byFlush");
    QTest::newRow("flush") << true;
    QTest::newRow("background save") << false;
}

void TestSessionStore::valuesSurviveARestart()
{
    QFETCH(bool, byFlush);
    // Accented letters and quotation marks check the text encoding and the JSON escaping in one
    // value.
    const QString email = QStringLiteral("ana.n\u00fa\u00f1ez+\"vpn\"@example.com");
    // 2^53 + 1 is 9007199254740993, the first integer a double cannot hold; it would come back as
    // 9007199254740992. The value shows that integers do not pass through a double on the way to
    // the file and back.
    const qint64 notADouble = (qint64(1) << 53) + 1;
    const qint64 largest = std::numeric_limits<qint64>::max();
    const qint64 smallest = std::numeric_limits<qint64>::min();
    {
        SessionStore store(storePath(), nullptr);
        QVERIFY(waitUntilLoaded(store));
        QSignalSpy persisted(&store, &SessionStore::persisted);
        store.set(SessionKey::email, email);
        store.set(SessionKey::serverId, largest);
        store.set(SessionKey::previousServerId, smallest);
        store.set(SessionKey::duration, notADouble);
        // Zero must come back as a stored zero and not be mistaken for a missing value.
        store.set(SessionKey::isConnected, 0);
        store.set(SessionKey::darkMode, true);
        // Set and removed before the save, so the key must not appear after the restart.
        store.set(SessionKey::serviceId, QStringLiteral("57"));
        store.remove(SessionKey::serviceId);

        if (byFlush)
            store.flush();
        // Eight changes in a row lead to one save in both rows.
        QTRY_COMPARE(persisted.count(), 1);
        QCOMPARE(persisted.at(0).at(0).toBool(), true);
    }
    // The store file must be alone in its folder, so no temporary file may remain after a
    // successful save.
    QCOMPARE(filesIn(QFileInfo(storePath()).absolutePath()), QStringList{"session.json"});

    SessionStore restarted(storePath(), nullptr);
    QVERIFY(waitUntilLoaded(restarted));
    QCOMPARE(restarted.value(SessionKey::email), email);
    QCOMPARE(restarted.value(SessionKey::serverId), largest);
    QCOMPARE(restarted.value(SessionKey::previousServerId), smallest);
    QCOMPARE(restarted.value(SessionKey::duration), notADouble);
    QCOMPARE(restarted.value(SessionKey::isConnected), 0);
    QCOMPARE(restarted.value(SessionKey::darkMode), true);
    QVERIFY(!restarted.contains(SessionKey::serviceId));
}

// Checks three rules of obtain: a callback never runs inside the call, callbacks keep their order,
// and one whose receiver has been destroyed is dropped.
void TestSessionStore::obtainRunsQueuedInOrderAndOnlyForLiveReceivers()
{
    SessionStore store(storePath(), nullptr);
    QStringList calls;
    QObject first;
    QObject third;
    auto second = std::make_unique<QObject>();

    store.obtain(&first, [&](SessionStore &session) {
        QVERIFY(session.isLoaded());
        calls << "first";
        // An obtain from inside a callback is queued too. It runs neither at once nor ahead of
        // "third", which was already waiting.
        session.obtain(&first, [&](SessionStore &) { calls << "nested"; });
        calls << "after nested obtain";
    });
    store.obtain(second.get(), [&](SessionStore &) { calls << "second"; });
    store.obtain(&third, [&](SessionStore &) { calls << "third"; });
    QVERIFY(calls.isEmpty());
    // Destroyed while its request is still queued, so "second" must be missing from the list.
    second.reset();

    const QStringList expected{"first", "after nested obtain", "third", "nested"};
    QTRY_COMPARE(calls, expected);

    // Once loaded: still queued, and still skipped for a receiver gone meanwhile.
    auto gone = std::make_unique<QObject>();
    store.obtain(gone.get(), [&](SessionStore &) { calls << "gone"; });
    store.obtain(&third, [&](SessionStore &) { calls << "late"; });
    QCOMPARE(calls, expected);
    gone.reset();
    // "late" was requested after "gone", so once it has arrived a wrongly kept "gone" would
    // already stand before it.
    QTRY_COMPARE(calls, expected + QStringList{"late"});
}

// A save that fails must not lose the change in memory, and the next save has to write the earlier
// change as well.
void TestSessionStore::failedSaveKeepsMemoryAndIsRetried()
{
    // The store's folder cannot be created while a regular file has its name.
    const QString blocker = m_dir->filePath(QStringLiteral("tavrinvpn"));
    writeBytes(blocker, "not a folder");
    const QString path = blocker + QStringLiteral("/session.json");

    SessionStore store(path, nullptr);
    QVERIFY(waitUntilLoaded(store));
    QSignalSpy persisted(&store, &SessionStore::persisted);
    store.set(SessionKey::serverId, 7);

    QTRY_COMPARE(persisted.count(), 1);
    QCOMPARE(persisted.at(0).at(0).toBool(), false);
    QCOMPARE(store.value(SessionKey::serverId), 7);
    // One failed save gives one console line with the path, so the user learns which file is
    // concerned.
    QCOMPARE(consoleLines().filter(path).size(), 1);

    QVERIFY(QFile::remove(blocker));
    // With the obstacle removed, a change to another key starts the second save. It must contain
    // serverid 7 from the failed one besides its own value.
    store.set(SessionKey::darkMode, true);
    QTRY_COMPARE(persisted.count(), 2);
    QCOMPARE(persisted.at(1).at(0).toBool(), true);
    const QJsonObject onDisk = storedValues(path);
    QCOMPARE(onDisk.value(SessionKey::serverId.toString()).toInteger(), 7);
    QCOMPARE(onDisk.value(SessionKey::darkMode.toString()).toBool(), true);
}

// The connected time changes every second while a tunnel is up; each save is
// a synced write. A change of it alone waits for ten seconds after the last
// save, any other change takes it along at once, and so does the exit's flush.
void TestSessionStore::connectedTimeAloneIsSavedAtMostEveryTenSeconds()
{
    // Gives -1 as long as the file has no duration, which differs from the values written here.
    const auto savedDuration = [this] {
        return storedValues(storePath()).value(SessionKey::duration.toString()).toInteger(-1);
    };
    SessionStore store(storePath(), nullptr);
    QVERIFY(waitUntilLoaded(store));
    QSignalSpy persisted(&store, &SessionStore::persisted);

    store.set(SessionKey::duration, 1); // nothing saved yet: at once
    QTRY_COMPARE(persisted.count(), 1);
    QCOMPARE(savedDuration(), 1);

    // Started after the save has been noticed, so the measured span is slightly shorter than the
    // real one. The check at the end therefore asks for 9000 ms and not the full ten seconds.
    QElapsedTimer sinceLastSave;
    sinceLastSave.start();
    store.set(SessionKey::duration, 2);
    store.set(SessionKey::duration, 3);
    // Long enough for an immediate save to show up, and far below the ten seconds the store may
    // wait.
    QTest::qWait(300);
    QCOMPARE(persisted.count(), 1);
    QCOMPARE(store.value(SessionKey::duration), 3); // memory is current all the same

    store.set(SessionKey::serverId, 5); // any other key: at once, with the time
    QTRY_COMPARE(persisted.count(), 2);
    QCOMPARE(savedDuration(), 3);
    QCOMPARE(storedValues(storePath()).value(SessionKey::serverId.toString()).toInteger(), 5);

    store.set(SessionKey::duration, 4);
    store.flush(); // the exit
    // Compared without waiting: flush has to save and report before it returns.
    QCOMPARE(persisted.count(), 3);
    QCOMPARE(savedDuration(), 4);

    sinceLastSave.restart();
    store.set(SessionKey::duration, 5);
    // The duration is alone again, so this save may come only after the pause. 15 seconds leave
    // room for that on a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(persisted.count(), 4, 15000);
    QCOMPARE(savedDuration(), 5);
    QVERIFY2(sinceLastSave.elapsed() >= 9000, "a change of the time alone was saved too soon");
}

// Makes a save break off through a file size limit and checks that the previous file is still
// there, byte for byte.
void TestSessionStore::interruptedSaveLeavesTheOldFileIntact()
{
#ifdef Q_OS_LINUX
    SessionStore store(storePath(), nullptr);
    QVERIFY(waitUntilLoaded(store));
    store.set(SessionKey::email, QStringLiteral("old@example.com"));
    store.flush();
    const QByteArray before = fileBytes(storePath());
    QVERIFY(!before.isEmpty());

    QSignalSpy persisted(&store, &SessionStore::persisted);
    // 64 KiB of text is far more than the whole first file, so the new content must hit the limit.
    const QString longEmail(64 * 1024, u'x');
    store.set(SessionKey::email, longEmail);
    {
        // The new file cannot grow past the old one's size: writing it fails half-way.
        const FileSizeLimit limit(rlim_t(before.size()));
        // The inner scope ends right after the flush, because the limit would also hit other files
        // the process writes, such as a test log.
        store.flush();
    }
    QCOMPARE(persisted.count(), 1);
    QCOMPARE(persisted.at(0).at(0).toBool(), false);
    QCOMPARE(fileBytes(storePath()), before);
    // The half-written file must have been removed, leaving only the old one.
    QCOMPARE(filesIn(QFileInfo(storePath()).absolutePath()), QStringList{"session.json"});
    QCOMPARE(store.value(SessionKey::email), longEmail);
#else
    QSKIP("limits the file size with setrlimit, which only Linux is set up for here");
#endif
}

// Checks permissions at three moments: a newly created file and folder, a save over a file with
// wider permissions, and a plain load. Others must not be able to read the file, which can contain
// the access token.
void TestSessionStore::fileAndFolderAreOwnerOnly()
{
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    // The guard runs on every way out, including the early return of a failed check, so later
    // tests see the old variable. A variable that was not set is unset again and not left behind
    // empty.
    const auto restoreConfigHome = qScopeGuard([&] {
        if (savedConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfigHome);
    });
    // Must be set before the default path is asked for, as the path is derived from it. It keeps
    // the test away from the real user's configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("home-config"))));
    const QString path = SessionStore::defaultFilePath();
    QCOMPARE(path, m_dir->filePath(QStringLiteral("home-config/tavrinvpn/session.json")));

    SessionStore store(path, nullptr);
    QVERIFY(waitUntilLoaded(store));
    store.set(SessionKey::email, QStringLiteral("ana@example.com"));
    store.flush();

    // Qt reports the owner's rights and those of the current user as separate flags. For a file
    // one owns both are set, so both belong in the comparison.
    const auto ownerReadWrite =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QCOMPARE(QFile::permissions(path), ownerReadWrite);
    // The folder also needs the execute right, without which its owner could not open files in it.
    QCOMPARE(QFile::permissions(QFileInfo(path).absolutePath()),
             ownerReadWrite | QFile::ExeOwner | QFile::ExeUser);
#ifdef Q_OS_LINUX
    QCOMPARE(modeBits(path), 0600);
    QCOMPARE(modeBits(QFileInfo(path).absolutePath()), 0700);
#endif

    // A store file that others could read is made owner-only by the next save...
    const auto readableByOthers = QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path, ownerReadWrite | readableByOthers));
    store.set(SessionKey::darkMode, true);
    store.flush();
    QCOMPARE(QFile::permissions(path), ownerReadWrite);
#ifdef Q_OS_LINUX
    QCOMPARE(modeBits(path), 0600);
#endif

    // ...and, with its folder, as soon as a store loads it, with nothing to save.
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QFile::setPermissions(path, ownerReadWrite | readableByOthers));
    QVERIFY(QFile::setPermissions(folder, ownerReadWrite | QFile::ExeOwner | QFile::ExeUser
                                              | readableByOthers | QFile::ExeGroup
                                              | QFile::ExeOther));
    // Kept to show that loading changes only the permissions and leaves the content alone.
    const QByteArray saved = fileBytes(path);
    SessionStore restarted(path, nullptr);
    QVERIFY(waitUntilLoaded(restarted));
    QCOMPARE(restarted.value(SessionKey::darkMode), true);
    QCOMPARE(fileBytes(path), saved);
    QCOMPARE(QFile::permissions(path), ownerReadWrite);
    QCOMPARE(QFile::permissions(folder), ownerReadWrite | QFile::ExeOwner | QFile::ExeUser);
#ifdef Q_OS_LINUX
    QCOMPARE(modeBits(path), 0600);
    QCOMPARE(modeBits(folder), 0700);
#endif
}

// Each row is content the store must not use, from plain garbage to well-formed files that fail on
// a single point: the format, the version or the type of values.
void TestSessionStore::unusableFileStartsEmptyAndIsReplacedOnWrite_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("cut off") << QByteArray(R"({"format":"tavrinvpn-session","version":1,"val)");
    QTest::newRow("empty") << QByteArray("");
    // The length is given because the content starts with a zero byte, which would otherwise end
    // the string at once and make this row the same as the empty one.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
    QTest::newRow("JSON array") << QByteArray(R"([{"serverid":5}])");
    QTest::newRow("another program's JSON") << QByteArray(R"({"serverid":5,"theme":"dark"})");
    // Complete and readable apart from its version. The stored serverid 5 must not be taken over
    // all the same.
    QTest::newRow("other version")
        << QByteArray(R"({"format":"tavrinvpn-session","version":2,"values":{"serverid":5}})");
    QTest::newRow("values not an object")
        << QByteArray(R"({"format":"tavrinvpn-session","version":1,"values":[5]})");
}

void TestSessionStore::unusableFileStartsEmptyAndIsReplacedOnWrite()
{
    QFETCH(QByteArray, content);
    writeBytes(storePath(), content);

    SessionStore store(storePath(), nullptr);
    QVERIFY(waitUntilLoaded(store));
    QVERIFY(!store.contains(SessionKey::serverId));
    // One line for the whole file, naming its path, and not one for each problem in it.
    QCOMPARE(consoleLines().size(), 1);
    QVERIFY(consoleLines().first().contains(storePath()));

    // Left as it is until the first write...
    store.flush();
    QCOMPARE(fileBytes(storePath()), content);

    // ...which replaces it whole.
    store.set(SessionKey::isConnected, 1);
    store.flush();
    const QJsonObject root = QJsonDocument::fromJson(fileBytes(storePath())).object();
    QCOMPARE(root.value(QLatin1String("format")).toString(), QStringLiteral("tavrinvpn-session"));
    // An exact comparison, so nothing of the old content may be merged in. In the row with version
    // 2, serverid 5 must be gone.
    QCOMPARE(storedValues(storePath()), QJsonObject({{SessionKey::isConnected.toString(), 1}}));
}

// One file mixes fitting values, mistyped values and keys the client does not know. Each value is
// judged by itself, so a bad one does not cost the others.
void TestSessionStore::mistypedStoredValuesAreDroppedOthersKept()
{
    const QString unknownText = QStringLiteral("kept as it is");
    // Too large for a double to hold exactly, so an unknown integer that is rounded while being
    // carried along would be noticed.
    const qint64 unknownInteger = (qint64(1) << 53) + 1;
    writeBytes(storePath(), storeFile(QJsonObject{
                                {SessionKey::email.toString(), QStringLiteral("ana@example.com")},
                                {SessionKey::numberOfServices.toString(), 3},
                                {SessionKey::darkMode.toString(), true},
                                {SessionKey::serverId.toString(), secret("12")},
                                {SessionKey::duration.toString(), 1.5},
                                {SessionKey::isConnected.toString(), true},
                                {SessionKey::accessToken.toString(), 12345},
                                {QLatin1String("legacytext"), unknownText},
                                {QLatin1String("legacycount"), unknownInteger},
                                {QLatin1String("legacylist"), QJsonArray{1, 2}},
                            }));

    SessionStore store(storePath(), nullptr);
    QVERIFY(waitUntilLoaded(store));

    QVERIFY(!store.contains(SessionKey::serverId));
    QVERIFY(!store.contains(SessionKey::duration));
    QVERIFY(!store.contains(SessionKey::isConnected));
    QVERIFY(!store.contains(SessionKey::accessToken));
    // The first four have the wrong type for their key: text, 1.5 and true where integers belong,
    // and a number as token. legacylist is unknown and a list; unlike the unknown text and
    // integer, it is dropped with a line of its own.
    for (const char *dropped : {SessionKey::serverId.name, SessionKey::duration.name, SessionKey::isConnected.name,
                                SessionKey::accessToken.name, "legacylist"})
        QVERIFY2(consoleLinesNamingKey(QLatin1String(dropped)).size() == 1, dropped);
    QCOMPARE(consoleLines().size(), 5);
    QCOMPARE(store.value(SessionKey::email), QStringLiteral("ana@example.com"));
    QCOMPARE(store.value(SessionKey::numberOfServices), 3);
    QCOMPARE(store.value(SessionKey::darkMode), true);

    // Keys the client does not use are kept as they were, in the rewritten file too.
    store.set(SessionKey::serverId, 4);
    store.flush();
    // serverid now has its new value 4, while the other dropped keys must stay absent from the
    // rewritten file.
    const QJsonObject expected{{SessionKey::email.toString(), QStringLiteral("ana@example.com")},
                               {SessionKey::numberOfServices.toString(), 3},
                               {SessionKey::darkMode.toString(), true},
                               {SessionKey::serverId.toString(), 4},
                               {QLatin1String("legacytext"), unknownText},
                               {QLatin1String("legacycount"), unknownInteger}};
    QCOMPARE(storedValues(storePath()), expected);
}

// Each row gives the state before a start (vault behaviour, file marker, token in the vault, token
// in the file) and then what must hold after loading. An empty string means there is no token in
// that place.
void TestSessionStore::tokenPlacementAtLoad_data()
{
    QTest::addColumn<VaultSetup>("setup");
    QTest::addColumn<bool>("recordedInVault"); // the file says the vault holds the token
    QTest::addColumn<QString>("inVault");
    QTest::addColumn<QString>("inFile");
    QTest::addColumn<QString>("expectedToken");
    QTest::addColumn<QString>("expectedInVault");
    QTest::addColumn<bool>("expectedInFile");
    QTest::addColumn<bool>("expectedRecordedInVault");
    QTest::addColumn<QStringList>("expectedMessages");

    // Two different values, so that the expected token shows which copy won.
    const QString vaultToken = secret("vault");
    const QString fileToken = secret("file");
    const QString none;
    const QStringList quiet;
    const QStringList notRead{QStringLiteral("Your sign-in could not be read from the keyring. Please sign in again.")};
    const QStringList notKept{QStringLiteral("Your sign-in could not be kept in the keyring, so you will be asked "
                                             "to sign in again at the next start.")};
    const VaultSetup answering = VaultSetup::Answering;
    QTest::newRow("vault holds it")
        << answering << true << vaultToken << none << vaultToken << vaultToken << false << true << quiet;
    QTest::newRow("vault holds it, file still has a copy")
        << answering << false << fileToken << fileToken << fileToken << fileToken << false << true << quiet;
    // The file only takes the token when the vault could not, so it is newer.
    QTest::newRow("file newer than vault")
        << answering << false << vaultToken << fileToken << fileToken << fileToken << false << true << quiet;
    // The vault takes over the token, and the file loses its copy and gets the marker instead.
    QTest::newRow("moved from file into vault")
        << answering << false << none << fileToken << fileToken << fileToken << false << true << quiet;
    QTest::newRow("signed out") << answering << false << none << none << none << none << false << false << quiet;
    // Left behind by a sign-out whose removal from the vault failed: removed now.
    QTest::newRow("vault holds it, file does not say so")
        << answering << false << vaultToken << none << none << none << false << false << quiet;
    // Not signed in this time; the record stays, as a dismissed unlock prompt
    // reads as "not found" too and the next start may find the token.
    QTest::newRow("vault does not give it back")
        << answering << true << none << none << none << none << false << true << notRead;
    QTest::newRow("keyring refuses, token in vault")
        << VaultSetup::Refusing << true << vaultToken << none << none << vaultToken << false << true << notRead;
    // Signed in this run from the file's copy, which a keyring that is there
    // but refuses does not get back into the file.
    QTest::newRow("keyring refuses, token in file")
        << VaultSetup::Refusing << false << none << fileToken << fileToken << none << false << false << notKept;
    // Without any store the file is the token's regular place, so it stays there and no message
    // appears. A vault that refuses, as in the row before, gets a message and no copy in the file.
    QTest::newRow("no keyring on this machine, token in file")
        << VaultSetup::NoStore << false << none << fileToken << fileToken << none << true << false << quiet;
    // Not signed in this time, but still the vault's once it answers again.
    QTest::newRow("no keyring on this machine, token in vault")
        << VaultSetup::NoStore << true << vaultToken << none << none << vaultToken << false << true << quiet;
}

void TestSessionStore::tokenPlacementAtLoad()
{
    QFETCH(VaultSetup, setup);
    QFETCH(bool, recordedInVault);
    QFETCH(QString, inVault);
    QFETCH(QString, inFile);
    QFETCH(QString, expectedToken);
    QFETCH(QString, expectedInVault);
    QFETCH(bool, expectedInFile);
    QFETCH(bool, expectedRecordedInVault);
    QFETCH(QStringList, expectedMessages);

    // The email accompanies the token in every row and is checked at the end, since moving the
    // token must not disturb other values.
    QJsonObject fileValues{{SessionKey::email.toString(), QStringLiteral("ana@example.com")}};
    if (!inFile.isEmpty())
        fileValues.insert(SessionKey::accessToken.toString(), inFile);
    writeBytes(storePath(), storeFile(fileValues, recordedInVault));
    FakeVault vault;
    setUp(vault, setup);
    if (!inVault.isEmpty())
        vault.entries.insert(SessionKey::accessToken.toString(), inVault);

    SessionStore store(storePath(), &vault);
    QStringList messages;
    // Connected before the event loop runs, because messages about the token can come while the
    // store is loading.
    connect(&store, &SessionStore::message, this, [&messages](const QString &text) { messages << text; });
    QVERIFY(waitUntilLoaded(store));
    QCOMPARE(store.value(SessionKey::accessToken),
             expectedToken.isEmpty() ? std::nullopt : std::optional(expectedToken));
    // A store can count as loaded while its writes to the vault or removals from it are still
    // pending, so the vault is inspected only after the last answer.
    QTRY_COMPARE(vault.outstanding, 0);
    QCOMPARE(vault.entries.value(SessionKey::accessToken.toString()), expectedInVault);
    QCOMPARE(messages, expectedMessages);

    // flush leaves the file alone when nothing has changed. This change makes sure that the file
    // on disk shows the store's current state.
    store.set(SessionKey::darkMode, true);
    store.flush();
    // Searches the raw bytes, so a token kept under any other key or as a leftover would be found
    // too.
    QCOMPARE(fileBytes(storePath()).contains(secretMarker), expectedInFile);
    QCOMPARE(fileRecordsTokenInVault(storePath()), expectedRecordedInVault);
    QCOMPARE(storedValues(storePath()).value(SessionKey::email.toString()).toString(),
             QStringLiteral("ana@example.com"));
}

void TestSessionStore::tokenWriteAndRemove_data()
{
    QTest::addColumn<VaultSetup>("setup");
    QTest::addColumn<bool>("expectedInFile");
    QTest::addColumn<bool>("signedInAfterRestart");
    QTest::addColumn<int>("expectedMessages");

    QTest::newRow("vault takes it") << VaultSetup::Answering << false << true << 0;
    // Asked for again at the next start, and told so once.
    QTest::newRow("vault refuses it") << VaultSetup::RefusingWrites << false << false << 1;
    // Differs from the row before in that reading is refused as well, already when the store
    // loads. The user is still told only once.
    QTest::newRow("keyring refuses everything") << VaultSetup::Refusing << false << false << 1;
    QTest::newRow("no keyring on this machine") << VaultSetup::NoStore << true << true << 0;
    QTest::newRow("no vault") << VaultSetup::None << true << true << 0;
}

void TestSessionStore::tokenWriteAndRemove()
{
    QFETCH(VaultSetup, setup);
    QFETCH(bool, expectedInFile);
    QFETCH(bool, signedInAfterRestart);
    QFETCH(int, expectedMessages);

    FakeVault fakeVault;
    setUp(fakeVault, setup);
    // With None the store gets no vault at all. The fake one then stays idle, and its empty list
    // and zero counter satisfy the waits below.
    SecretVault *vault = setup == VaultSetup::None ? nullptr : &fakeVault;
    const QString token = secret("token");

    {
        SessionStore store(storePath(), vault);
        QSignalSpy messages(&store, &SessionStore::message);
        QVERIFY(waitUntilLoaded(store));
        QList<bool> fileHeldTokenAfterSave;
        // Looks into the file after every save, so a token that was there for a single save and
        // then removed is caught as well.
        connect(&store, &SessionStore::persisted, this, [&] {
            fileHeldTokenAfterSave << fileBytes(storePath()).contains(token.toUtf8());
        });
        // Switched on only after loading, which itself needs an answer from the vault. The write
        // of the token now stays open while the email is being saved.
        fakeVault.holdAnswers = true;
        store.set(SessionKey::accessToken, token);
        store.set(SessionKey::email, QStringLiteral("ana@example.com"));
        QCOMPARE(store.value(SessionKey::accessToken), token);

        // The vault answers only after the first save.
        QTRY_VERIFY(!fileHeldTokenAfterSave.isEmpty());
        // Switched off first, so requests that follow from these answers are answered through the
        // event loop.
        fakeVault.holdAnswers = false;
        while (!fakeVault.heldAnswers.isEmpty())
            fakeVault.heldAnswers.takeFirst()();
        if (setup == VaultSetup::Answering)
            QCOMPARE(fakeVault.entries.value(SessionKey::accessToken.toString()), token);
        // Polled, because the vault's answer only starts another save in the background.
        QTRY_COMPARE(fileBytes(storePath()).contains(token.toUtf8()), expectedInFile);
        QTRY_COMPARE(fileRecordsTokenInVault(storePath()), setup == VaultSetup::Answering);
        if (!expectedInFile)
            QVERIFY(!fileHeldTokenAfterSave.contains(true)); // not even for a moment
        QCOMPARE(storedValues(storePath()).value(SessionKey::email.toString()).toString(),
                 QStringLiteral("ana@example.com"));

        // Still signed in for this run; a second sign-in is not told again.
        QCOMPARE(store.value(SessionKey::accessToken), token);
        // A different value, so the store has something new to write and the vault gets the chance
        // to refuse again.
        store.set(SessionKey::accessToken, token + QLatin1Char('2'));
        store.flush();
        QTRY_COMPARE(fakeVault.outstanding, 0);
        QCOMPARE(messages.count(), expectedMessages);
        // Back to the first token, which is the one expected after the restart.
        store.set(SessionKey::accessToken, token);
        QTRY_COMPARE(fakeVault.outstanding, 0);
        store.flush();
    }

    SessionStore restarted(storePath(), vault);
    QVERIFY(waitUntilLoaded(restarted));
    // Refused tokens lived only in the memory of the first store, so the second one starts signed
    // out.
    QCOMPARE(restarted.value(SessionKey::accessToken), signedInAfterRestart ? std::optional(token) : std::nullopt);

    restarted.remove(SessionKey::accessToken);
    QVERIFY(!restarted.contains(SessionKey::accessToken));
    // Polled because the vault removes the entry later. In rows where it never got the token this
    // holds at once.
    QTRY_VERIFY(!fakeVault.entries.contains(SessionKey::accessToken.toString()));
    QTRY_VERIFY(!fileBytes(storePath()).contains(secretMarker));
    QVERIFY(storedValues(storePath()).contains(SessionKey::email.toString()));
}

void TestSessionStore::lastTokenWriteWinsWhateverOrderTheVaultAnswers_data()
{
    QTest::addColumn<bool>("vaultAcceptsWrites");
    QTest::newRow("vault takes the writes") << true;
    QTest::newRow("vault refuses the writes") << false;
}

// Three sign-ins overlap while the vault keeps its answers back. Whatever the order of the
// answers, the last token must win in memory and in the vault.
void TestSessionStore::lastTokenWriteWinsWhateverOrderTheVaultAnswers()
{
    QFETCH(bool, vaultAcceptsWrites);
    FakeVault vault;
    SessionStore store(storePath(), &vault);
    QVERIFY(waitUntilLoaded(store));
    // Set after loading, so the store does not yet know that this vault refuses writes.
    vault.acceptsWrites = vaultAcceptsWrites;
    vault.holdAnswers = true;

    QSignalSpy messages(&store, &SessionStore::message);
    const QStringList tokens{secret("first"), secret("second"), secret("last")};
    for (const QString &token : tokens)
        store.set(SessionKey::accessToken, token);

    // Exiting before the vault has answered keeps the token out of the file.
    store.flush();
    QVERIFY(!fileBytes(storePath()).contains(secretMarker));

    // The newest outstanding answer comes first, every time.
    while (!vault.heldAnswers.isEmpty())
        vault.heldAnswers.takeLast()();

    QCOMPARE(store.value(SessionKey::accessToken), tokens.last());
    QCOMPARE(vault.entries.value(SessionKey::accessToken.toString()),
             vaultAcceptsWrites ? tokens.last() : QString());
    // Up to three refused writes still give a single message.
    QCOMPARE(messages.count(), vaultAcceptsWrites ? 0 : 1);
    store.flush();
    QVERIFY(!fileBytes(storePath()).contains(secretMarker));
    QCOMPARE(fileRecordsTokenInVault(storePath()), vaultAcceptsWrites);
}

// The rows differ in how the vault behaves during the sign-out run. When it cannot be read, that
// run is not signed in to begin with, and without any store no removal is requested.
void TestSessionStore::signOutHoldsWhileTheVaultStillHasTheToken_data()
{
    QTest::addColumn<VaultSetup>("atSignOut");
    QTest::addColumn<bool>("signedInAtSignOut");
    QTest::addColumn<int>("removeRequestsAtSignOut");
    QTest::newRow("removal from the vault fails") << VaultSetup::Answering << true << 1;
    QTest::newRow("keyring refuses during that run") << VaultSetup::Refusing << false << 1;
    QTest::newRow("no keyring during that run") << VaultSetup::NoStore << false << 0;
}

void TestSessionStore::signOutHoldsWhileTheVaultStillHasTheToken()
{
    QFETCH(VaultSetup, atSignOut);
    QFETCH(bool, signedInAtSignOut);
    QFETCH(int, removeRequestsAtSignOut);
    const QString token = secret("token");
    // Shared by three stores in turn: one signs in, one signs out while the vault fails, and one
    // starts when the vault works again.
    FakeVault vault;
    {
        SessionStore signingIn(storePath(), &vault);
        QVERIFY(waitUntilLoaded(signingIn));
        signingIn.set(SessionKey::accessToken, token);
        // The flush must come after the vault has the token, so that the file records where it is.
        QTRY_COMPARE(vault.entries.value(SessionKey::accessToken.toString()), token);
        signingIn.flush();
    }

    setUp(vault, atSignOut);
    // Needed besides setUp, which leaves this flag alone. In the first row it is the only thing
    // that makes the removal fail.
    vault.acceptsRemovals = false;
    {
        SessionStore signingOut(storePath(), &vault);
        QVERIFY(waitUntilLoaded(signingOut));
        QCOMPARE(signingOut.contains(SessionKey::accessToken), signedInAtSignOut);
        vault.holdAnswers = true;
        signingOut.remove(SessionKey::accessToken);
        // Checked while the vault's answer is held back, since the sign-out must take effect at
        // once.
        QVERIFY(!signingOut.contains(SessionKey::accessToken));
        QCOMPARE(vault.removeRequests, removeRequestsAtSignOut);
        while (!vault.heldAnswers.isEmpty())
            vault.heldAnswers.takeFirst()();
        vault.holdAnswers = false;
        signingOut.flush();
    }
    QCOMPARE(vault.entries.value(SessionKey::accessToken.toString()), token);
    // The failed removal must not bring the token back into the file.
    QVERIFY(!fileBytes(storePath()).contains(secretMarker));

    // The vault answers again and still has the token: it stays signed out,
    // and the token is removed from the vault after all.
    setUp(vault, VaultSetup::Answering);
    vault.acceptsRemovals = true;
    SessionStore restarted(storePath(), &vault);
    QVERIFY(waitUntilLoaded(restarted));
    QVERIFY(!restarted.contains(SessionKey::accessToken));
    QTRY_VERIFY(!vault.entries.contains(SessionKey::accessToken.toString()));
    // The new start adds one removal of its own: 1 becomes 2 in the first two rows, and 0 becomes
    // 1 where no keyring was there.
    QCOMPARE(vault.removeRequests, removeRequestsAtSignOut + 1);
}

// Uses the real keychain vault instead of the fake one. The test goes on only where no credential
// store answers and is skipped on other machines.
void TestSessionStore::keychainWithoutSessionBusFindsNoStore()
{
    const std::chrono::milliseconds timeLimit(1000);
    KeychainVault vault(timeLimit);
    // A list and not a flag, so that a second answer to the same read would be visible at the end.
    QList<SecretVault::ReadOutcome> answers;
    vault.read(QStringLiteral("tavrinvpn-test-entry"),
               [&answers](SecretVault::ReadOutcome outcome, const QString &) {
                   answers << outcome;
               });
    QVERIFY(answers.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);
    if (answers.first() != SecretVault::ReadOutcome::NoStore)
        QSKIP("a credential store answers on this machine");

    // A store over it still loads and keeps the token in its own file.
    SessionStore store(storePath(), &vault);
    // Longer than the usual five seconds, since loading waits for a real vault that may use up its
    // time limit first.
    QVERIFY(waitUntilLoaded(store, 10000));
    const QString token = secret("keychain");
    store.set(SessionKey::accessToken, token);
    store.flush();
    // Not polled: the store already knows that there is no vault, so the token must be in the file
    // as soon as flush returns.
    QVERIFY(fileBytes(storePath()).contains(token.toUtf8()));

    // Whatever answers late, the read was answered once.
    QTest::qWait(int(2 * timeLimit.count()));
    QCOMPARE(answers.size(), 1);
}

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
