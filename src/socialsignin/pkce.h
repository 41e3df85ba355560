#pragma once

#include <QByteArray>

// The random values of an authorization request for a native application
// (RFC 7636, RFC 8252).
namespace Pkce {

// `bytes` random bytes from the system's generator as base64url text without
// padding (32 bytes: 43 characters, a valid code verifier).
QByteArray randomText(int bytes = 32);

// The S256 code challenge of a verifier: base64url(SHA-256(verifier)), no padding.
QByteArray challengeFor(const QByteArray &verifier);

} // namespace Pkce
