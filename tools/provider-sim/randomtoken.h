#pragma once

#include <QString>

// A random text for a code or token the simulation hands out: `bytes` bytes
// (at least 16, 128 bits) of the system's random generator, written as
// base64url without padding.
QString randomToken(int bytes = 32);
