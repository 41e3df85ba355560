#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// One of the system's own network programs (ip, nft) run to its end, found
// in the system's program folders rather than on a search path the caller
// chose, and started directly, never through a shell.
namespace SystemProgram {

struct Result
{
    bool succeeded = false;
    QByteArray output;
    QString problem; // what the program said on standard error, or why it did not run
};

// How long a program may take before it is killed and counts as failed.
inline constexpr int timeLimitMs = 30000;

// Runs `name` with `arguments`, `input` on its standard input, and waits for
// its end (at most timeLimitMs). For the hook, which has no event loop to
// keep turning; the service uses start().
Result run(const QString &name, const QStringList &arguments, const QByteArray &input = {});

using Done = std::function<void(const Result &result)>;
// Starts `name` as run() does and returns at once; `done` follows from the
// event loop when the program has ended or was killed after timeLimitMs. The
// program belongs to `receiver`: when that goes first, the program is killed
// and `done` never comes.
void start(const QString &name, const QStringList &arguments, const QByteArray &input, QObject *receiver,
           const Done &done);

} // namespace SystemProgram
