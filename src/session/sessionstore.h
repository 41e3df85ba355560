#pragma once

#include "sessionkeys.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class SecretVault;

// The client's small persisted memory: a flat map from key to a text, a
// 64-bit integer or a flag (see SessionKey for the keys and their types;
// every key is read and written with its own type).
//
// Loaded once per process on the first obtain(); afterwards every read is
// answered from memory and every write changes memory at once (visible to the
// very next read, on any screen) and is persisted to disk in the background.
// The file is written atomically and kept readable by its owner only. The
// access token is kept in the desktop's credential store (its keyring); only
// on a machine that has none does it go into the file. A keyring that refuses
// to keep it leaves it in memory for this run, and the user is told once. A
// token in the credential store counts only while the file records that it is
// there, so a sign-out holds even when removing it there failed.
class SessionStore : public QObject
{
    Q_OBJECT

public:
    // filePath: where the store is persisted. vault: the credential store for
    // the access token, or nullptr to keep it in the file.
    SessionStore(QString filePath, SecretVault *vault, QObject *parent = nullptr);
    ~SessionStore() override;

    // The per-user location of the store (under XDG_CONFIG_HOME on Linux).
    static QString defaultFilePath();

    // Runs `then` once the store is loaded, always on the event loop after the
    // handler that asked for it (never from inside this call). Dropped when
    // `receiver` has been destroyed by then.
    void obtain(const QObject *receiver, std::function<void(SessionStore &)> then);

    bool isLoaded() const;

    // The key's value, or nullopt when it is not set.
    template<typename T>
    std::optional<T> value(SessionKeyOf<T> key) const
    {
        return read<T>(key.toString());
    }
    template<typename T>
    bool contains(SessionKeyOf<T> key) const
    {
        return containsName(key.toString());
    }
    template<typename T>
    void set(SessionKeyOf<T> key, const std::type_identity_t<T> &value)
    {
        write<T>(key.toString(), value);
    }
    template<typename T>
    void remove(SessionKeyOf<T> key)
    {
        removeName(key.toString());
    }

    // Writes what is still pending to disk now (used on exit).
    void flush();

signals:
    // A key was written or removed in memory (emitted at once, in call order).
    void changed(const QString &key);
    // A write to disk (in the background or by flush()) finished; `ok` false
    // when the file could not be written.
    void persisted(bool ok);
    // A sentence for the user: the keyring did not give back, or did not
    // keep, the sign-in. Each at most once a run.
    void message(const QString &text);

private:
    // Defined for QString, qint64 and bool.
    template<typename T>
    std::optional<T> read(const QString &name) const;
    template<typename T>
    void write(const QString &name, const T &value);
    bool containsName(const QString &name) const;
    void removeName(const QString &name);

    struct Private;
    std::unique_ptr<Private> d;
};
