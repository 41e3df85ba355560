#include "privatekeyring.h"
#include "session/keychainvault.h"
#include "session/sessionkeys.h"
#include "session/sessionstore.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <variant>

// The access token in a real keyring: the client's own KeychainVault, through
// QtKeychain and libsecret, talks the Secret Service protocol to a keyring on
// the test's private session bus that answers late, keeps itself locked
// behind an unlock prompt, refuses, or is not there at all.

namespace {

constexpr char secretMarker[] = "SECRET";

QString secret(const char *name)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(name), QLatin1String(secretMarker));
}

// What keyring a row runs with: none on the bus, or the stand-in with these options.
struct Keyring
{
    bool present = true;
    QStringList options;
};

// Long enough for every late keyring of these tests to be waited for.
constexpr int generousMs = 30000;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool fileRecordsTokenInVault(const QString &path)
{
    return QJsonDocument::fromJson(fileBytes(path)).object().value(QLatin1String("accessTokenInVault")).toBool();
}

[[nodiscard]] bool waitUntilLoaded(SessionStore &store)
{
    QObject receiver;
    bool ready = false;
    store.obtain(&receiver, [&ready](SessionStore &) { ready = true; });
    return QTest::qWaitFor([&ready] { return ready; }, generousMs);
}

enum class Operation { Read, Write, Remove };

// Any of the vault's outcomes, for one table column.
using Answer = std::variant<SecretVault::ReadOutcome, SecretVault::Outcome>;

} // namespace

Q_DECLARE_METATYPE(Keyring)
Q_DECLARE_METATYPE(Answer)

class TestKeychainVault : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answersOfARealKeyring_data();
    void answersOfARealKeyring();
    void tokenWithARealKeyring_data();
    void tokenWithARealKeyring();

private:
    // Starts the row's keyring; with `token`, one that holds it already.
    void startKeyring(const Keyring &keyring, const QString &token = {});
    QString storePath() const { return m_dir->filePath(QStringLiteral("session.json")); }

    PrivateKeyring m_keyring;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<ConsoleCapture> m_console;
};

void TestKeychainVault::initTestCase()
{
    // Debian's QtKeychain loads libsecret when it runs; without it, it has no
    // Secret Service client and these tests would see only failures.
    QLibrary libsecret(QStringLiteral("secret-1"), 0);
    QVERIFY2(libsecret.load(), "libsecret (Debian package libsecret-1-0) is needed");
    QString error;
    QVERIFY2(m_keyring.startBus(&error), qPrintable(error));
}

void TestKeychainVault::init()
{
    m_console.emplace();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_keyring.clear();
}

void TestKeychainVault::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << "The keyring was asked:\n" << m_keyring.calls();
    const QStringList lines = m_console->lines();
    m_console.reset();
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String(secretMarker)), "a console line carried a secret");
}

void TestKeychainVault::startKeyring(const Keyring &keyring, const QString &token)
{
    QString error;
    if (!token.isEmpty()) {
        // Put there by the client itself, while the keyring is open.
        QVERIFY2(m_keyring.start({}, &error), qPrintable(error));
        KeychainVault vault;
        std::optional<SecretVault::Outcome> stored;
        vault.write(SessionKey::accessToken.toString(), token, [&](SecretVault::Outcome outcome) { stored = outcome; });
        QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), generousMs);
        QCOMPARE(*stored, SecretVault::Outcome::Done);
    }
    if (keyring.present)
        QVERIFY2(m_keyring.start(keyring.options, &error), qPrintable(error));
    else
        m_keyring.stop();
}

void TestKeychainVault::answersOfARealKeyring_data()
{
    using Read = SecretVault::ReadOutcome;
    using Done = SecretVault::Outcome;
    QTest::addColumn<Keyring>("keyring");
    QTest::addColumn<int>("timeLimitMs"); // 0: the vault's own
    QTest::addColumn<bool>("holdsTokenBefore");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Answer>("expected");
    QTest::addColumn<bool>("holdsTokenAfter");

    const Keyring open;
    const Keyring lateAnswers{true, {"--answer-after", "1"}};
    const Keyring unlockedAfterThreeSeconds{true, {"--locked", "--prompt", "accept", "--prompt-after", "3"}};
    const Keyring promptDismissed{true, {"--locked", "--prompt", "dismiss", "--prompt-after", "0.5"}};
    const Keyring promptNeverAnswered{true, {"--locked", "--prompt", "never"}};
    const Keyring denying{true, {"--deny"}};
    const Keyring none{false, {}};

    QTest::newRow("open: read") << open << 0 << true << Operation::Read << Answer(Read::Found) << true;
    QTest::newRow("open: read, no entry") << open << 0 << false << Operation::Read << Answer(Read::NotFound) << false;
    QTest::newRow("open: write") << open << 0 << false << Operation::Write << Answer(Done::Done) << true;
    QTest::newRow("open: remove") << open << 0 << true << Operation::Remove << Answer(Done::Done) << false;
    // Every call answered late; reading takes several of them.
    QTest::newRow("answering late: read") << lateAnswers << 0 << true << Operation::Read << Answer(Read::Found) << true;
    QTest::newRow("answering late: write") << lateAnswers << 0 << false << Operation::Write << Answer(Done::Done) << true;
    // The user types the keyring password into the unlock prompt.
    QTest::newRow("unlocked after 3 s: read")
        << unlockedAfterThreeSeconds << 0 << true << Operation::Read << Answer(Read::Found) << true;
    QTest::newRow("unlocked after 3 s: write")
        << unlockedAfterThreeSeconds << 0 << false << Operation::Write << Answer(Done::Done) << true;
    // libsecret reads a dismissed unlock prompt as "no such entry", and
    // clears only entries that are unlocked, calling it done: the session
    // store's record of where the token is makes up for both.
    QTest::newRow("prompt dismissed: read")
        << promptDismissed << 0 << true << Operation::Read << Answer(Read::NotFound) << true;
    QTest::newRow("prompt dismissed: write")
        << promptDismissed << 0 << false << Operation::Write << Answer(Done::Refused) << false;
    QTest::newRow("prompt dismissed: remove")
        << promptDismissed << 0 << true << Operation::Remove << Answer(Done::Done) << true;
    QTest::newRow("prompt never answered: read, past the time limit")
        << promptNeverAnswered << 2000 << true << Operation::Read << Answer(Read::Refused) << true;
    QTest::newRow("denying: read") << denying << 0 << true << Operation::Read << Answer(Read::Refused) << true;
    QTest::newRow("denying: write") << denying << 0 << false << Operation::Write << Answer(Done::Refused) << false;
    QTest::newRow("denying: remove") << denying << 0 << true << Operation::Remove << Answer(Done::Refused) << true;
    QTest::newRow("no keyring: read") << none << 0 << false << Operation::Read << Answer(Read::NoStore) << false;
    QTest::newRow("no keyring: write") << none << 0 << false << Operation::Write << Answer(Done::NoStore) << false;
    QTest::newRow("no keyring: remove") << none << 0 << false << Operation::Remove << Answer(Done::NoStore) << false;
}

void TestKeychainVault::answersOfARealKeyring()
{
    QFETCH(Keyring, keyring);
    QFETCH(int, timeLimitMs);
    QFETCH(bool, holdsTokenBefore);
    QFETCH(Operation, operation);
    QFETCH(Answer, expected);
    QFETCH(bool, holdsTokenAfter);

    const QString token = secret("token");
    startKeyring(keyring, holdsTokenBefore ? token : QString());
    if (QTest::currentTestFailed())
        return;
    KeychainVault vault = timeLimitMs > 0 ? KeychainVault(std::chrono::milliseconds(timeLimitMs)) : KeychainVault();
    const QString name = SessionKey::accessToken.toString();

    QList<Answer> answers;
    QString readValue;
    switch (operation) {
    case Operation::Read:
        vault.read(name, [&](SecretVault::ReadOutcome outcome, const QString &value) {
            answers << Answer(outcome);
            readValue = value;
        });
        break;
    case Operation::Write:
        vault.write(name, token, [&](SecretVault::Outcome outcome) { answers << Answer(outcome); });
        break;
    case Operation::Remove:
        vault.remove(name, [&](SecretVault::Outcome outcome) { answers << Answer(outcome); });
        break;
    }
    QVERIFY(answers.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), generousMs);
    QVERIFY(answers.first() == expected);
    if (expected == Answer(SecretVault::ReadOutcome::Found))
        QCOMPARE(readValue, token);
    m_keyring.stop(); // its entries are written by now, its prompts closed
    QCOMPARE(m_keyring.secrets().contains(token), holdsTokenAfter);

    // QtKeychain runs one request after the other: once a later one is
    // answered, the first one is over, and it was answered once.
    QString error;
    QVERIFY2(m_keyring.start({}, &error), qPrintable(error));
    bool laterAnswered = false;
    vault.read(name, [&](SecretVault::ReadOutcome, const QString &) { laterAnswered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(laterAnswered, generousMs);
    QCOMPARE(answers.size(), 1);
}

void TestKeychainVault::tokenWithARealKeyring_data()
{
    QTest::addColumn<Keyring>("keyring");
    QTest::addColumn<bool>("inKeyring");
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<int>("messages");

    QTest::newRow("unlocked by its user after 3 s")
        << Keyring{true, {"--locked", "--prompt", "accept", "--prompt-after", "3"}} << true << false << 0;
    QTest::newRow("unlock prompt dismissed")
        << Keyring{true, {"--locked", "--prompt", "dismiss", "--prompt-after", "0.5"}} << false << false << 1;
    QTest::newRow("denying") << Keyring{true, {"--deny"}} << false << false << 1;
    // The owner-only file, as on a machine without a desktop.
    QTest::newRow("no keyring") << Keyring{false, {}} << false << true << 0;
}

// A sign-in stores the token (twice here, as a second sign-in would), the
// client ends, and the next start loads it from wherever it went; the
// keyring behaves the same way at both starts.
void TestKeychainVault::tokenWithARealKeyring()
{
    QFETCH(Keyring, keyring);
    QFETCH(bool, inKeyring);
    QFETCH(bool, inFile);
    QFETCH(int, messages);

    const QString token = secret("token");
    startKeyring(keyring);
    {
        KeychainVault vault;
        SessionStore store(storePath(), &vault);
        QSignalSpy told(&store, &SessionStore::message);
        QVERIFY(waitUntilLoaded(store));
        store.set(SessionKey::accessToken, secret("first"));
        store.set(SessionKey::email, QStringLiteral("ana@example.com"));
        store.set(SessionKey::accessToken, token);
        // The last write reached the keyring, or where the store keeps it instead.
        QTRY_VERIFY_WITH_TIMEOUT(fileRecordsTokenInVault(storePath()) || told.count() > 0
                                     || fileBytes(storePath()).contains(token.toUtf8()),
                                 generousMs);
        store.flush();
        QCOMPARE(store.value(SessionKey::accessToken), token); // signed in for this run
        QCOMPARE(told.count(), messages);
        QCOMPARE(fileBytes(storePath()).contains(secretMarker), inFile);
        QCOMPARE(fileRecordsTokenInVault(storePath()), inKeyring);
        QVERIFY(fileBytes(storePath()).contains("ana@example.com"));
    }
    startKeyring(keyring); // the keyring was stopped and starts again, locked again
    QCOMPARE(m_keyring.secrets(), inKeyring ? QStringList{token} : QStringList());

    KeychainVault vault;
    SessionStore restarted(storePath(), &vault);
    QVERIFY(waitUntilLoaded(restarted));
    const bool signedIn = inKeyring || inFile;
    QCOMPARE(restarted.value(SessionKey::accessToken), signedIn ? std::optional(token) : std::nullopt);
}

QTEST_GUILESS_MAIN(TestKeychainVault)
#include "tst_keychainvault.moc"
