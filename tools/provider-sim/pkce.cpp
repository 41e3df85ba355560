/*
 * Checks a PKCE verifier in two steps: its length and characters first, then its digest against
 * the challenge.
 */
#include "pkce.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

bool isVerifierCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'
           || c == u'_' || c == u'~';
}

} // namespace

bool verifierMatchesChallenge(const QString &verifier, const QString &challenge)
{
    if (verifier.size() < 43 || verifier.size() > 128 || !std::all_of(verifier.cbegin(), verifier.cend(), isVerifierCharacter))
        return false;
    // Only ASCII characters are left after the check above, so toLatin1 loses nothing before
    // hashing.
    const QByteArray hash = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return hash.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) == challenge.toLatin1();
}
