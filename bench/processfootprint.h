#pragma once

#include <QtGlobal>

#include <optional>

#include <sys/types.h>

// What a running process holds, as the kernel shows it in /proc/<pid>: its
// resident memory, its open descriptors and its threads. Reading another
// user's descriptors takes root.
struct ProcessFootprint
{
    qint64 residentKb = 0; // VmRSS of /proc/<pid>/status
    int descriptors = 0;   // entries of /proc/<pid>/fd
    int threads = 0;       // Threads of /proc/<pid>/status

    // nullopt when the process is gone or its entries cannot be read.
    static std::optional<ProcessFootprint> of(pid_t pid);
};
