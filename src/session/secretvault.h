#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Where the session store keeps a secret (the access token) outside its own
// file: the desktop's credential store (its keyring).
class SecretVault
{
public:
    enum class ReadOutcome {
        Found,
        NotFound,
        // There is no credential store on this desktop at all.
        NoStore,
        // A credential store is there but refused (access denied, its unlock
        // prompt dismissed), failed, or gave no answer in time.
        Refused,
    };
    // How a write or a removal went; NoStore and Refused as for a read.
    enum class Outcome { Done, NoStore, Refused };

    virtual ~SecretVault() = default;

    // Each call completes later, on the event loop, exactly once.
    virtual void read(const QString &name,
                      std::function<void(ReadOutcome, const QString &value)> done) = 0;
    virtual void write(const QString &name, const QString &value,
                       std::function<void(Outcome)> done) = 0;
    // An entry that is not there counts as removed.
    virtual void remove(const QString &name, std::function<void(Outcome)> done) = 0;
};
