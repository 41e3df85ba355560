#include "sessionstore.h"

#include "files/privatefile.h"
#include "secretvault.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

namespace {

constexpr char formatName[] = "tavrinvpn-session";
constexpr int formatVersion = 1;
// Beside "values", true while the credential store holds the access token.
constexpr char tokenInVaultMarker[] = "accessTokenInVault";

// How long a change of the connected time alone may wait to be saved.
constexpr std::chrono::milliseconds countingSaveSpacing{10000};

QString tokenKey()
{
    return SessionKey::accessToken.toString();
}

// Alternatives in the order of SessionValueType.
using SessionValue = std::variant<QString, qint64, bool>;

SessionValueType typeOf(const SessionValue &value)
{
    return static_cast<SessionValueType>(value.index());
}

// The type with its article, for console lines.
const char *describe(SessionValueType type)
{
    switch (type) {
    case SessionValueType::Text:
        return "a text";
    case SessionValueType::Integer:
        return "an integer";
    case SessionValueType::Flag:
        return "a flag";
    }
    return "";
}

std::optional<SessionValue> valueFromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        // toInteger() falls back to its default for fractions and out-of-range
        // numbers; two different defaults tell those from a real integer.
        const qint64 integer = json.toInteger(0);
        if (integer != json.toInteger(1))
            return std::nullopt;
        return integer;
    }
    default:
        return std::nullopt;
    }
}

QJsonValue valueToJson(const SessionValue &value)
{
    return std::visit([](const auto &typed) { return QJsonValue(typed); }, value);
}

// Creates `directory` readable by its owner only, with any missing parents.
bool createPrivateDirectory(const QString &directory)
{
    return QDir().mkpath(QFileInfo(directory).absolutePath())
           && QDir().mkdir(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Takes every permission of group and others away from `path`.
void makeOwnerOnly(const QString &path)
{
    constexpr QFileDevice::Permissions othersPermissions(
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    QFile file(path);
    const QFileDevice::Permissions current = file.permissions();
    if (current.testAnyFlags(othersPermissions)
        && !file.setPermissions(current & ~othersPermissions))
        qWarning("Session store: could not make %s owner-only: %s", qUtf8Printable(path),
                 qUtf8Printable(file.errorString()));
}

} // namespace

struct SessionStore::Private
{
    enum class LoadState { NotStarted, Loading, Loaded };

    struct PendingObtain
    {
        QPointer<const QObject> receiver;
        std::function<void(SessionStore &)> then;
    };

    Private(SessionStore *store, QString path, SecretVault *secretVault)
        : q(store)
        , filePath(std::move(path))
        , vault(secretVault)
    {
        saveTimer.setSingleShot(true);
    }

    SessionStore *const q;
    const QString filePath;
    SecretVault *const vault;

    LoadState loadState = LoadState::NotStarted;
    QList<PendingObtain> waiting;
    QMap<QString, SessionValue> values;

    QTimer saveTimer;
    QElapsedTimer lastSave;
    bool unsavedChanges = false;

    // The access token and the credential store. Every change of the token in
    // memory bumps tokenRevision; the vault is sent one operation at a time and,
    // when it answers for an older revision, is sent the latest state, so the
    // last write wins whatever order the vault would have finished them in.
    //
    // Where the token is kept follows from what the vault said this run:
    enum class Keyring {
        Asking,    // the load waits for its first answer
        Answering, // it is there: it is sent every change of the token
        Absent,    // none on this machine (or no vault): the owner-only file keeps the token
        Refusing,  // it refused to keep the token: this run keeps it in memory only
    };
    Keyring keyring = vault ? Keyring::Asking : Keyring::Absent;
    bool vaultBusy = false;
    // What the file records as the vault holding the token: set once the vault
    // confirmed holding the token now in memory, cleared when the token changes
    // or is removed. At load it comes from the file and stands for a token only
    // the vault has; one the vault has without it is a leftover of a sign-out.
    bool tokenHeldByVault = false;
    quint64 tokenRevision = 0;
    quint64 vaultRevision = 0; // the revision the vault answered for last
    // Each problem with the keyring is told to the user once a run.
    bool toldTokenNotRead = false;
    bool toldTokenNotKept = false;

    template<typename T>
    std::optional<T> valueAs(const QString &key) const
    {
        const auto found = values.constFind(key);
        if (found == values.cend())
            return std::nullopt;
        if (const T *typed = std::get_if<T>(&*found))
            return *typed;
        return std::nullopt;
    }

    void deliver(PendingObtain request)
    {
        QMetaObject::invokeMethod(
            q,
            [this, request = std::move(request)] {
                if (request.receiver)
                    request.then(*q);
            },
            Qt::QueuedConnection);
    }

    void load()
    {
        readFile();
        if (!vault) {
            finishLoading();
            return;
        }
        vault->read(tokenKey(),
                    [store = QPointer<SessionStore>(q)](SecretVault::ReadOutcome outcome,
                                                       const QString &token) {
                        if (store)
                            store->d->takeVaultAnswer(outcome, token);
                    });
    }

    void readFile()
    {
        QFile file(filePath);
        if (!file.exists())
            return;
        // An older client or a hand edit may have left them open to others.
        makeOwnerOnly(QFileInfo(filePath).absolutePath());
        makeOwnerOnly(filePath);
        const char *const consequence = "; starting with an empty session store, the file is "
                                        "replaced on the next write";
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Session store: cannot read %s (%s)%s", qUtf8Printable(filePath),
                     qUtf8Printable(file.errorString()), consequence);
            return;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError) {
            qWarning("Session store: %s is corrupt (%s at offset %d)%s", qUtf8Printable(filePath),
                     qUtf8Printable(error.errorString()), error.offset, consequence);
            return;
        }
        const QJsonObject root = document.object();
        if (root.value(QLatin1String("format")).toString() != QLatin1String(formatName)
            || root.value(QLatin1String("version")).toInteger(-1) != formatVersion
            || !root.value(QLatin1String("values")).isObject()) {
            qWarning("Session store: %s is not a session store file of this client%s",
                     qUtf8Printable(filePath), consequence);
            return;
        }
        const QJsonObject stored = root.value(QLatin1String("values")).toObject();
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            const std::optional<SessionValue> value = valueFromJson(it.value());
            const std::optional<SessionValueType> declared = sessionKeyType(it.key());
            if (!value || (declared && *declared != typeOf(*value))) {
                qWarning("Session store: dropped \"%s\" from %s: its stored value is not %s",
                         qUtf8Printable(it.key()), qUtf8Printable(filePath),
                         declared ? describe(*declared) : "a text, an integer or a flag");
                continue;
            }
            values.insert(it.key(), *value);
        }
        // A token in the file is the one in use, whatever else the file says.
        tokenHeldByVault = root.value(QLatin1String(tokenInVaultMarker)).toBool()
                           && !values.contains(tokenKey());
    }

    void takeVaultAnswer(SecretVault::ReadOutcome outcome, const QString &vaultToken)
    {
        const std::optional<QString> fileToken = valueAs<QString>(tokenKey());
        keyring = outcome == SecretVault::ReadOutcome::NoStore ? Keyring::Absent : Keyring::Answering;
        switch (outcome) {
        case SecretVault::ReadOutcome::Found:
            if (!fileToken && tokenHeldByVault) {
                values.insert(tokenKey(), vaultToken);
            } else if (!fileToken) {
                // Removing it at a sign-out did not get through: the user
                // stays signed out and the removal is tried again.
                qWarning("Session store: the credential store still holds %s from before a "
                         "sign-out; removing it",
                         SessionKey::accessToken.name);
                tokenChanged();
            } else if (*fileToken == vaultToken) {
                tokenHeldByVault = true;
                scheduleSave(); // drops the file's copy
            } else {
                // The file only takes the token when the vault could not, so
                // its copy is the newer one: it replaces the vault's.
                tokenChanged();
            }
            break;
        case SecretVault::ReadOutcome::NotFound:
        case SecretVault::ReadOutcome::Refused:
            if (fileToken) {
                tokenChanged(); // moves it into the vault, then out of the file
            } else if (tokenHeldByVault) {
                // Not signed in this time. The record stays: a dismissed
                // unlock prompt reads as "not found" too, and the next start
                // may get the token.
                qWarning("Session store: the credential store did not give back %s",
                         SessionKey::accessToken.name);
                tell(toldTokenNotRead, QStringLiteral("Your sign-in could not be read from the keyring. "
                                                      "Please sign in again."));
            }
            break;
        case SecretVault::ReadOutcome::NoStore:
            qWarning("Session store: this desktop has no credential store; %s stays in the owner-only "
                     "session file",
                     SessionKey::accessToken.name);
            break;
        }
        finishLoading();
    }

    // Tells the user once a run; `told` remembers it.
    void tell(bool &told, const QString &text)
    {
        if (!std::exchange(told, true))
            emit q->message(text);
    }

    // A write or a removal found no store, or a refusing one: where the token
    // is kept from now on follows.
    void takeKeyringTrouble(SecretVault::Outcome outcome, bool writing)
    {
        if (outcome == SecretVault::Outcome::NoStore && keyring != Keyring::Absent) {
            qWarning("Session store: the credential store is gone; %s goes to the owner-only session file",
                     SessionKey::accessToken.name);
            keyring = Keyring::Absent;
            scheduleSave();
        } else if (outcome == SecretVault::Outcome::Refused && writing && keyring == Keyring::Answering) {
            qWarning("Session store: the credential store refused %s; it is kept for this run only",
                     SessionKey::accessToken.name);
            keyring = Keyring::Refusing;
            tell(toldTokenNotKept, QStringLiteral("Your sign-in could not be kept in the keyring, so you "
                                                  "will be asked to sign in again at the next start."));
        }
    }

    void finishLoading()
    {
        loadState = LoadState::Loaded;
        for (PendingObtain &request : std::exchange(waiting, {}))
            deliver(std::move(request));
    }

    bool writable(const QString &key)
    {
        if (loadState == LoadState::Loaded)
            return true;
        qWarning("Session store: \"%s\" changed before the store was obtained; change ignored",
                 qUtf8Printable(key));
        return false;
    }

    void put(const QString &key, SessionValue value)
    {
        if (!writable(key))
            return;
        values.insert(key, std::move(value));
        if (key == tokenKey())
            tokenChanged();
        scheduleSave(key == QLatin1String(SessionKey::duration.name));
        emit q->changed(key);
    }

    void tokenChanged()
    {
        ++tokenRevision;
        tokenHeldByVault = false;
        syncTokenWithVault();
    }

    bool tokenAwaitingVault() const
    {
        return keyring == Keyring::Answering && vaultRevision != tokenRevision;
    }

    void syncTokenWithVault()
    {
        if (vaultBusy || !tokenAwaitingVault())
            return;
        vaultBusy = true;
        const quint64 revision = tokenRevision;
        const QPointer<SessionStore> store(q);
        if (const std::optional<QString> token = valueAs<QString>(tokenKey())) {
            vault->write(tokenKey(), *token, [store, revision](SecretVault::Outcome outcome) {
                if (store)
                    store->d->takeVaultWriteAnswer(revision, outcome);
            });
        } else {
            vault->remove(tokenKey(), [store, revision](SecretVault::Outcome outcome) {
                if (store)
                    store->d->takeVaultRemoveAnswer(revision, outcome);
            });
        }
    }

    // True when the vault's answer was for the token now in memory; otherwise
    // sends the current state on.
    bool answerIsCurrent(quint64 revision)
    {
        vaultBusy = false;
        vaultRevision = revision;
        if (revision == tokenRevision)
            return true;
        syncTokenWithVault();
        return false;
    }

    void takeVaultWriteAnswer(quint64 revision, SecretVault::Outcome outcome)
    {
        takeKeyringTrouble(outcome, true);
        if (!answerIsCurrent(revision))
            return;
        tokenHeldByVault = outcome == SecretVault::Outcome::Done;
        scheduleSave(); // the file records where the token is now
    }

    void takeVaultRemoveAnswer(quint64 revision, SecretVault::Outcome outcome)
    {
        takeKeyringTrouble(outcome, false);
        if (answerIsCurrent(revision) && outcome == SecretVault::Outcome::Refused)
            qWarning("Session store: could not remove %s from the credential store",
                     SessionKey::accessToken.name);
    }

    // The file holds the token only on a machine without a credential store:
    // where there is one, a token it has not confirmed (still asking, or
    // refused) never goes into the file, and is lost at exit.
    bool fileHoldsToken() const
    {
        return keyring == Keyring::Absent && !tokenHeldByVault;
    }

    QByteArray serialized() const
    {
        QJsonObject stored;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.key() == tokenKey() && !fileHoldsToken())
                continue;
            stored.insert(it.key(), valueToJson(it.value()));
        }
        QJsonObject root{{QLatin1String("format"), QLatin1String(formatName)},
                         {QLatin1String("version"), formatVersion},
                         {QLatin1String("values"), stored}};
        if (tokenHeldByVault)
            root.insert(QLatin1String(tokenInVaultMarker), true);
        return QJsonDocument(root).toJson(QJsonDocument::Indented);
    }

    // Every change is saved on the next turn of the event loop, but for the
    // connected time alone: it changes every second while a tunnel is up, and
    // each save is a synced write, so a change of it alone waits until the last
    // save is countingSaveSpacing old. Any other change saves it with it at
    // once, and so does flush() on exit; a crash loses at most that spacing of
    // the counter.
    void scheduleSave(bool onlyCounterChanged = false)
    {
        unsavedChanges = true;
        if (!onlyCounterChanged) {
            saveTimer.start(0);
            return;
        }
        if (saveTimer.isActive())
            return;
        const qint64 sinceLastSave = lastSave.isValid() ? lastSave.elapsed() : countingSaveSpacing.count();
        saveTimer.start(int(std::max<qint64>(0, countingSaveSpacing.count() - sinceLastSave)));
    }

    void save()
    {
        saveTimer.stop();
        lastSave.start();
        const bool ok = writeFile();
        unsavedChanges = !ok; // a failed save is retried with the next change
        emit q->persisted(ok);
    }

    bool writeFile() const
    {
        const QString directory = QFileInfo(filePath).absolutePath();
        if (!QFileInfo::exists(directory) && !createPrivateDirectory(directory)) {
            qWarning("Session store: could not write %s: cannot create its folder",
                     qUtf8Printable(filePath));
            return false;
        }
        const QString problem = writePrivateFile(filePath, serialized());
        if (!problem.isEmpty()) {
            qWarning("Session store: could not write %s: %s", qUtf8Printable(filePath),
                     qUtf8Printable(problem));
            return false;
        }
        return true;
    }
};

SessionStore::SessionStore(QString filePath, SecretVault *vault, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, std::move(filePath), vault))
{
    connect(&d->saveTimer, &QTimer::timeout, this, [this] { d->save(); });
}

SessionStore::~SessionStore() = default;

QString SessionStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1String("/tavrinvpn/session.json");
}

void SessionStore::obtain(const QObject *receiver, std::function<void(SessionStore &)> then)
{
    if (!receiver) {
        qWarning("Session store: obtain() needs a receiver; request ignored");
        return;
    }
    Private::PendingObtain request{receiver, std::move(then)};
    switch (d->loadState) {
    case Private::LoadState::Loaded:
        d->deliver(std::move(request));
        return;
    case Private::LoadState::NotStarted:
        d->loadState = Private::LoadState::Loading;
        QMetaObject::invokeMethod(this, [this] { d->load(); }, Qt::QueuedConnection);
        break;
    case Private::LoadState::Loading:
        break;
    }
    d->waiting.append(std::move(request));
}

bool SessionStore::isLoaded() const
{
    return d->loadState == Private::LoadState::Loaded;
}

template<typename T>
std::optional<T> SessionStore::read(const QString &name) const
{
    return d->valueAs<T>(name);
}

template<typename T>
void SessionStore::write(const QString &name, const T &value)
{
    d->put(name, value);
}

template std::optional<QString> SessionStore::read(const QString &) const;
template std::optional<qint64> SessionStore::read(const QString &) const;
template std::optional<bool> SessionStore::read(const QString &) const;
template void SessionStore::write(const QString &, const QString &);
template void SessionStore::write(const QString &, const qint64 &);
template void SessionStore::write(const QString &, const bool &);

bool SessionStore::containsName(const QString &name) const
{
    return d->values.contains(name);
}

void SessionStore::removeName(const QString &key)
{
    if (!d->writable(key))
        return;
    const bool isToken = key == tokenKey();
    // A token the vault did not answer for at load is still recorded as there.
    const bool removed = d->values.remove(key) > 0 || (isToken && d->tokenHeldByVault);
    if (!removed)
        return;
    if (isToken)
        d->tokenChanged();
    d->scheduleSave();
    emit changed(key);
}

void SessionStore::flush()
{
    if (isLoaded() && d->unsavedChanges)
        d->save();
}
