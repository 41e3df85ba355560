#pragma once

#include <QList>

#include <optional>
#include <sys/types.h>

// Who is at the other end of a Unix socket, as the kernel recorded it when
// the peer connected: never what a message claims.
struct PeerCredentials
{
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
    QList<gid_t> supplementaryGroups;

    // Whether the peer's primary or supplementary groups include `group`.
    bool isMemberOf(gid_t group) const;

    // SO_PEERCRED and SO_PEERGROUPS of a connected socket; nullopt when the
    // kernel cannot tell.
    static std::optional<PeerCredentials> of(int socketDescriptor);
};
