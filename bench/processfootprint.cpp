/*
 * Takes a snapshot of one process from procfs: the status file gives memory and thread count, the
 * fd folder the descriptors. If a figure cannot be read, the result is nullopt, not a partly
 * filled struct.
 */
#include "processfootprint.h"

#include <QDir>
#include <QFile>

std::optional<ProcessFootprint> ProcessFootprint::of(pid_t pid)
{
    const QString folder = QStringLiteral("/proc/%1").arg(pid);
    QFile status(folder + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    ProcessFootprint footprint;
    bool residentRead = false;
    bool threadsRead = false;
    // "VmRSS:\t   12345 kB", "Threads:\t3"
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        if (words[0] == "VmRSS:")
            footprint.residentKb = words[1].toLongLong(&residentRead);
        else if (words[0] == "Threads:")
            footprint.threads = words[1].toInt(&threadsRead);
    }
    const QDir descriptors(folder + QStringLiteral("/fd"));
    if (!residentRead || !threadsRead || !descriptors.isReadable())
        return std::nullopt;
    // Descriptors are links, and those of sockets and pipes point to no file; without QDir::System
    // they would be left out.
    footprint.descriptors = int(descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    return footprint;
}
