#pragma once

#include <QtGlobal>

#include <optional>

class SessionStore;

// The signed-in account as the session store keeps it.
namespace Account {

// The service opened last, read from its decimal text: 0 when none is
// stored; nullopt when the stored text is not a decimal integer (each caller
// decides what that means to it).
std::optional<qint64> storedServiceId(const SessionStore &store);

// Ends the signed-in state: removes `accesstoken`, `serverid`, `serviceid`
// and `isconnected`, in this order. Every other key stays (the e-mail, the
// user id, the last server, the theme, ...). The one way a session ends: when
// the backend answers "Unauthenticated.", and at a logout.
void signOut(SessionStore &store);

} // namespace Account
