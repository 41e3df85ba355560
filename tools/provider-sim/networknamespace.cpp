#include "networknamespace.h"

#include "ipcommand.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// The network of the calling thread alone: unshare and setns move only it.
constexpr char threadNetworkPath[] = "/proc/thread-self/ns/net";

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Takes the calling thread back to the network it was in when this was made.
class WayHome
{
public:
    WayHome() : m_home(::open(threadNetworkPath, O_RDONLY | O_CLOEXEC)) {}
    WayHome(const WayHome &) = delete;
    WayHome &operator=(const WayHome &) = delete;
    ~WayHome()
    {
        if (m_home < 0)
            return;
        // A thread left in the other network would open every later listener there.
        if (::setns(m_home, CLONE_NEWNET) != 0)
            qFatal("cannot return to the process's own network: %s", std::strerror(errno));
        ::close(m_home);
    }

    bool isKnown() const { return m_home >= 0; }

private:
    int m_home;
};

} // namespace

NetworkNamespace::~NetworkNamespace()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool NetworkNamespace::create(QString *error)
{
    const WayHome home;
    if (!home.isKnown() || ::unshare(CLONE_NEWNET) != 0) {
        *error = QStringLiteral("cannot make a network namespace: %1").arg(systemError());
        return false;
    }
    m_descriptor = ::open(threadNetworkPath, O_RDONLY | O_CLOEXEC);
    if (m_descriptor < 0) {
        *error = QStringLiteral("cannot hold a network namespace open: %1").arg(systemError());
        return false;
    }
    // The ip command starts from this thread, so it works in the new network.
    return runIp({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}, error);
}

QString NetworkNamespace::path() const
{
    return QStringLiteral("/proc/%1/fd/%2").arg(QCoreApplication::applicationPid()).arg(m_descriptor);
}

bool NetworkNamespace::runInside(const std::function<bool()> &work, QString *error) const
{
    const WayHome home;
    if (!home.isKnown() || ::setns(m_descriptor, CLONE_NEWNET) != 0) {
        *error = QStringLiteral("cannot enter a network namespace: %1").arg(systemError());
        return false;
    }
    return work();
}
