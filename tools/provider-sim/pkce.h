#pragma once

#include <QString>

// Proof Key for Code Exchange (RFC 7636) as Google checks it at the token
// endpoint: the verifier is 43 to 128 characters of [A-Za-z0-9-._~], and the
// base64url (no padding) of its SHA-256 is the challenge the sign-in began with.
bool verifierMatchesChallenge(const QString &verifier, const QString &challenge);
