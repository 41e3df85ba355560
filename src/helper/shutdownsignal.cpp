/*
 * Carries SIGTERM and SIGINT from the handler through a process-wide pipe to a notifier on the
 * event loop.
 */
#include "shutdownsignal.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void writeToPipe(int)
{
    // If the pipe is full the byte is lost harmlessly, as the pipe is readable already.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

ShutdownSignal::ShutdownSignal(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("cannot make the pipe for SIGTERM");
    struct sigaction action {};
    action.sa_handler = writeToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte;
        // Empties the pipe, so signals that pile up give one received(); O_NONBLOCK lets the loop
        // end.
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        emit received();
    });
}
