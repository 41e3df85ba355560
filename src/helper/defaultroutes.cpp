/*
 * Finds the IPv4 and IPv6 default routes that do not lead through a tun or tap device, by talking
 * rtnetlink to the kernel. Messages pass two filters: defaultRouteOf parses one and keeps unicast
 * defaults of the main table, then outsideDefaultRouteOf drops those of tunnel devices. read()
 * requests a dump of the routes and keeps the lowest metric for each family, while
 * concernsTheWayOut puts a single message through the same filters. Two results are equal when
 * both families agree.
 */
#include "defaultroutes.h"

#include <cstring>
#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes.
class Descriptor
{
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    // A copy would close the same descriptor a second time, perhaps after its number had been
    // reused.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }

private:
    const int m_descriptor;
};

// A tun or tap device: the kernel's "tun" driver serves both.
bool isTunnelDevice(int interfaceIndex)
{
    char name[IF_NAMESIZE] = {};
    if (interfaceIndex <= 0 || !::if_indextoname(unsigned(interfaceIndex), name))
        return false; // gone already: its routes went with it
    // The socket only serves as a handle for the ioctl; nothing is sent on it. If it or the query
    // fails, the device counts as no tunnel.
    const Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ethtool_drvinfo driver{};
    driver.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::memcpy(request.ifr_name, name, sizeof request.ifr_name); // both IF_NAMESIZE, NUL-terminated
    request.ifr_data = reinterpret_cast<char *>(&driver);
    return socket.get() >= 0 && ::ioctl(socket.get(), SIOCETHTOOL, &request) == 0
           && std::strcmp(driver.driver, "tun") == 0;
}

struct RouteMessage
{
    int family = 0;
    DefaultRoutes::Route route;
};

// The default route a route message of the main table names, or nullopt
// for any other route.
std::optional<RouteMessage> defaultRouteOf(const nlmsghdr *message)
{
    // Removed routes pass as well as new ones, so losing a default route also counts as a change.
    // The length test ensures that the rtmsg header is there before it is read.
    if ((message->nlmsg_type != RTM_NEWROUTE && message->nlmsg_type != RTM_DELROUTE)
        || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return std::nullopt;
    const auto *header = static_cast<const rtmsg *>(NLMSG_DATA(message));
    // A destination prefix of length 0 matches every address, which is what makes a route a
    // default one.
    if ((header->rtm_family != AF_INET && header->rtm_family != AF_INET6) || header->rtm_dst_len != 0
        || header->rtm_type != RTN_UNICAST)
        return std::nullopt;
    // This header field has only eight bits. A table such as 1000 does not fit and arrives in
    // RTA_TABLE, which replaces the value, so the main table test has to wait until the attributes
    // have been read.
    quint32 table = header->rtm_table;
    RouteMessage found{header->rtm_family, {}};
    int length = int(RTM_PAYLOAD(message));
    for (auto *attribute = RTM_RTA(header); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto *data = static_cast<const char *>(RTA_DATA(attribute));
        const int size = int(RTA_PAYLOAD(attribute));
        switch (attribute->rta_type) {
        case RTA_TABLE:
            if (size >= int(sizeof(quint32)))
                std::memcpy(&table, data, sizeof(quint32));
            break;
        case RTA_OIF:
            if (size >= int(sizeof(int)))
                std::memcpy(&found.route.interfaceIndex, data, sizeof(int));
            break;
        case RTA_GATEWAY:
            // The bytes are copied, so the route stays valid when the receive buffer is filled
            // again.
            found.route.gateway = QByteArray(data, size);
            break;
        case RTA_MULTIPATH:
            found.route.nextHops = QByteArray(data, size);
            break;
        case RTA_PRIORITY:
            if (size >= int(sizeof(quint32)))
                std::memcpy(&found.route.metric, data, sizeof(quint32));
            break;
        default:
            break;
        }
    }
    if (table != RT_TABLE_MAIN)
        return std::nullopt;
    return found;
}

std::optional<RouteMessage> outsideDefaultRouteOf(const nlmsghdr *message)
{
    std::optional<RouteMessage> found = defaultRouteOf(message);
    if (found && isTunnelDevice(found->route.interfaceIndex))
        return std::nullopt;
    return found;
}

bool sameWayOut(const std::optional<DefaultRoutes::Route> &one, const std::optional<DefaultRoutes::Route> &other)
{
    // Two absent routes are equal, an absent and a present one are not; leadsLike is reached only
    // when both exist.
    return one.has_value() == other.has_value() && (!one || one->leadsLike(*other));
}

// Keeps the route with the lowest metric: the one the kernel takes.
void takeIfPreferred(std::optional<DefaultRoutes::Route> &kept, const DefaultRoutes::Route &route)
{
    // On equal metrics the first route seen stays: of 600, 100 and 100, the second is kept.
    if (!kept || route.metric < kept->metric)
        kept = route;
}

} // namespace

bool DefaultRoutes::operator==(const DefaultRoutes &other) const
{
    return sameWayOut(ipv4, other.ipv4) && sameWayOut(ipv6, other.ipv6);
}

bool DefaultRoutes::concernsTheWayOut(const nlmsghdr *message)
{
    return outsideDefaultRouteOf(message).has_value();
}

std::optional<DefaultRoutes> DefaultRoutes::read()
{
    const Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.get() < 0)
        return std::nullopt;
    // The kernel answers a dump at once; the limit only guards against a hang.
    const timeval limit{1, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct
    {
        nlmsghdr header;
        rtmsg route;
    } request{};
    // The header's 16 bytes and the 12 of rtmsg give a length of 28.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    // Leaving the family open lets one dump cover both IPv4 and IPv6.
    request.route.rtm_family = AF_UNSPEC;
    if (::send(socket.get(), &request, request.header.nlmsg_len, 0) < 0)
        return std::nullopt;

    DefaultRoutes routes;
    alignas(nlmsghdr) char buffer[32 * 1024];
    for (;;) {
        const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
        // A timeout ends here too. Routes gathered so far are discarded, so nullopt means the
        // reading failed, while a result with both families empty means there is no such default
        // route.
        if (received <= 0)
            return std::nullopt;
        int length = int(received);
        // A dump can span several datagrams with many messages in each; only NLMSG_DONE marks it
        // complete, so the end of a buffer just leads to the next recv.
        for (auto *message = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE)
                return routes;
            if (message->nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            if (const std::optional<RouteMessage> found = outsideDefaultRouteOf(message))
                takeIfPreferred(found->family == AF_INET ? routes.ipv4 : routes.ipv6, found->route);
        }
    }
}
