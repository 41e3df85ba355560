#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Runs `name` with `arguments`, `input` on its standard input, and waits for
// its end (at most 30 seconds).
Result run(const QString &name, const QStringList &arguments, const QByteArray &input = {});

} // namespace SystemProgram
