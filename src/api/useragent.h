#pragma once

#include <QByteArray>

// The User-Agent of every request the client's HTTP layer sends, e.g.
// "TavrinVPN/1.0.0 (Linux)": the product and its version, then the system
// in a comment (RFC 9110, 10.1.5).
QByteArray clientUserAgent();
