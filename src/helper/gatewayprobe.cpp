/*
 * Sends ICMP echo requests out of one device and reports the answers that match. open() has to
 * succeed first: it stores the address and makes the socket that ping() writes to and the notifier
 * that calls readReplies(). Replies are not paired with single requests and no time limit is kept
 * here, so judging a silence is up to the caller.
 */
#include "gatewayprobe.h"

#include <QRandomGenerator>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The Internet checksum (RFC 1071) over an ICMP message.
quint16 checksum(const unsigned char *data, size_t size)
{
    // Adds the bytes as big-endian 16-bit words; an odd last byte counts as the high half of one.
    quint32 sum = 0;
    for (size_t index = 0; index + 1 < size; index += 2)
        sum += quint32(data[index]) << 8 | data[index + 1];
    if (size % 2 != 0)
        sum += quint32(data[size - 1]) << 8;
    // Carries are added back at the low end until none is left, which can take two rounds: 0x1ffff
    // gives 0x10000, and that gives 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return htons(quint16(~sum));
}

struct EchoRequest
{
    icmphdr header;
    char payload[8];
};

} // namespace

GatewayProbe::GatewayProbe(QObject *parent)
    : QObject(parent)
    , m_identifier(quint16(QRandomGenerator::global()->bounded(1, 0x10000)))
{
}

GatewayProbe::~GatewayProbe()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool GatewayProbe::open(const QString &device, const QHostAddress &gateway, QString *error)
{
    m_gateway = gateway.toIPv4Address();
    m_socket = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    const QByteArray name = device.toLocal8Bit();
    if (m_socket < 0
        || ::setsockopt(m_socket, SOL_SOCKET, SO_BINDTODEVICE, name.constData(), socklen_t(name.size())) != 0) {
        *error = QStringLiteral("cannot ping through %1: %2").arg(device, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &GatewayProbe::readReplies);
    return true;
}

void GatewayProbe::ping()
{
    EchoRequest request{};
    request.header.type = ICMP_ECHO;
    request.header.un.echo.id = htons(m_identifier);
    request.header.un.echo.sequence = htons(++m_sequence);
    std::memcpy(request.payload, "tavrinvp", sizeof request.payload);
    // Has to come last: the sum covers the whole message, with its own field still zero.
    request.header.checksum = checksum(reinterpret_cast<const unsigned char *>(&request), sizeof request);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(m_gateway);
    // A request that cannot go (the device is going away) simply gets no reply.
    ::sendto(m_socket, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target);
}

void GatewayProbe::readReplies()
{
    alignas(iphdr) unsigned char packet[1500];
    for (;;) {
        const ssize_t received = ::recv(m_socket, packet, sizeof packet, 0);
        if (received <= 0)
            return;
        // A raw socket gets the IP header too.
        const auto *ip = reinterpret_cast<const iphdr *>(packet);
        const size_t headerSize = size_t(ip->ihl) * 4;
        // The length field counts 4-byte words: the usual 5 means 20 bytes, so a packet needs at
        // least 28 to hold the ICMP header as well.
        if (size_t(received) < sizeof(iphdr) || size_t(received) < headerSize + sizeof(icmphdr))
            continue;
        icmphdr reply;
        std::memcpy(&reply, packet + headerSize, sizeof reply);
        // A raw ICMP socket also sees replies meant for other programs, so type, identifier and
        // sender must all match.
        if (reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.id) == m_identifier && ntohl(ip->saddr) == m_gateway)
            emit answered();
    }
}
