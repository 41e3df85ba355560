/*
 * Asks the kernel who is behind a connected socket; a failure of either query gives nullopt, never
 * a partly filled result.
 */
#include "peercredentials.h"

#include <cerrno>
#include <sys/socket.h>

bool PeerCredentials::isMemberOf(gid_t group) const
{
    return gid == group || supplementaryGroups.contains(group);
}

std::optional<PeerCredentials> PeerCredentials::of(int socketDescriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;

    PeerCredentials peer;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    peer.pid = credentials.pid;

    // The first call with a small buffer tells the size the groups need.
    QList<gid_t> groups(16);
    socklen_t groupsLength = socklen_t(groups.size() * sizeof(gid_t));
    int result = ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupsLength);
    // With more than 16 groups the kernel sets groupsLength to the bytes needed: 40 groups give
    // 160, so the list grows to 40.
    if (result != 0 && errno == ERANGE) {
        groups.resize(groupsLength / sizeof(gid_t));
        result = ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupsLength);
    }
    if (result != 0)
        return std::nullopt;
    // Without this cut, 3 groups would leave 13 zeros in the list, and isMemberOf(0) would be
    // true.
    groups.resize(groupsLength / sizeof(gid_t));
    peer.supplementaryGroups = groups;
    return peer;
}
