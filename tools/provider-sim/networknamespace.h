#pragma once

#include <QString>

#include <functional>

// A network namespace of this process's own, held open by a descriptor and
// gone with it (and with the process): the provider's network behind its
// VPN servers, or the router and server sides of a test's network. Needs
// the rights of the namespace's root.
class NetworkNamespace
{
public:
    NetworkNamespace() = default;
    NetworkNamespace(const NetworkNamespace &) = delete;
    NetworkNamespace &operator=(const NetworkNamespace &) = delete;
    ~NetworkNamespace();

    // Makes the network, with its loopback interface up.
    bool create(QString *error);

    // The path under which other processes (ip, nsenter, the servers' up
    // hook) open the network while this process runs: /proc/<pid>/fd/<n>.
    QString path() const;

    // Runs `work` with the calling thread inside the network and returns its
    // result; the thread is back in its own network afterwards. Sockets that
    // `work` opens stay in this network (a listener opened there serves
    // it), and so do programs it starts.
    bool runInside(const std::function<bool()> &work, QString *error) const;

private:
    int m_descriptor = -1;
};
