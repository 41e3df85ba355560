/*
 * Joins the kernel's IPv4 and IPv6 route groups on a netlink socket and turns bursts of relevant
 * messages into one delayed signal. After start() succeeds, the event loop calls readMessages()
 * when data arrive; that restarts m_settle, whose timeout is passed straight on as settled.
 */
#include "defaultroutewatch.h"

#include "defaultroutes.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

DefaultRouteWatch::DefaultRouteWatch(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &DefaultRouteWatch::settled);
}

DefaultRouteWatch::~DefaultRouteWatch()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool DefaultRouteWatch::start(QString *error)
{
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DefaultRouteWatch::readMessages);
    return true;
}

void DefaultRouteWatch::readMessages()
{
    alignas(nlmsghdr) char buffer[32 * 1024];
    // Drains the queue: the socket does not block, so an empty one ends the loop with EAGAIN.
    // Whatever is left after another error makes the notifier fire again.
    for (;;) {
        const ssize_t received = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (received <= 0) {
            // ENOBUFS: the kernel dropped messages that did not fit, which
            // may have been about the way out.
            if (received < 0 && errno == ENOBUFS)
                m_settle.start();
            return;
        }
        // NLMSG_NEXT takes each message's aligned length off this count, and NLMSG_OK stops once
        // no whole message is left.
        int length = int(received);
        for (auto *message = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (DefaultRoutes::concernsTheWayOut(message))
                m_settle.start();
        }
    }
}
