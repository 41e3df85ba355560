#pragma once

#include "helperclient.h"

// The users the helper tests act as. None needs an entry in /etc/passwd or
// /etc/group: the kernel knows users and groups by number alone.
namespace TestCallers {

inline constexpr gid_t trustedGroup = 64000;

inline const Caller root{0, 0, {}};
// In the trusted group through a supplementary group, as after "usermod -aG".
inline const Caller member{64001, 64001, {64001, trustedGroup}};
// In the trusted group as its primary group.
inline const Caller primaryMember{64002, trustedGroup, {}};
// Another member, to tell runs of different users apart.
inline const Caller otherMember{64003, 64003, {64003, trustedGroup}};
inline const Caller outsider{64004, 64004, {64004, 100}};

} // namespace TestCallers
