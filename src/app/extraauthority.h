#pragma once

#include <QString>

// Trusts the certificate authorities of the PEM file at `path` in addition to
// the system's, for every HTTPS connection the client makes from then on: for
// a provider whose certificates are issued by an authority of its own (the
// local provider of the demo, named by TAVRINVPN_EXTRA_CA). An empty path
// changes nothing; a file without a certificate is reported and ignored.
void trustExtraCertificateAuthority(const QString &path);
