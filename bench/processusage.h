#pragma once

#include <QFile>
#include <QTimer>

// What this process and the programs it starts use: CPU time, and how many
// of its child processes exist at once.
namespace ProcessUsage {

// CPU time (user and system) used so far, in milliseconds: by this process,
// and by its child processes that have ended and been reaped.
struct CpuTimes
{
    double ownMs = 0;
    double childrenMs = 0;
};
CpuTimes cpuTimesSoFar();

// Counts the child processes of this process's main thread (where every
// program is started) every 5 ms and keeps the largest count, from the
// kernel's list of children (/proc/<pid>/task/<pid>/children).
class ChildProcessCounter
{
public:
    ChildProcessCounter();

    // False where the kernel offers no list of children.
    bool isAvailable() const { return m_list.isOpen(); }
    void start();
    void stop();
    int peak() const { return m_peak; }

private:
    void sample();

    QFile m_list;
    QTimer m_ticker;
    int m_peak = 0;
};

} // namespace ProcessUsage
