#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Where the session store keeps a secret (the access token) outside its own
// file: the OS credential store when one answers.
class SecretVault
{
public:
    enum class ReadOutcome { Found, NotFound, Unavailable };

    virtual ~SecretVault() = default;

    // Each call completes later, on the event loop, exactly once.
    virtual void read(const QString &name,
                      std::function<void(ReadOutcome, const QString &value)> done) = 0;
    virtual void write(const QString &name, const QString &value,
                       std::function<void(bool stored)> done) = 0;
    virtual void remove(const QString &name, std::function<void(bool removed)> done) = 0;
};
