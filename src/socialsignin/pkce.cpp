/*
 * Makes random text and SHA-256 challenges, both as unpadded base64url, which needs no escaping in
 * a URL query.
 */
#include "pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QByteArray Pkce::randomText(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    return random.toBase64(base64url);
}

// Hashes the verifier's text, not the bytes it encodes; the 32 hash bytes become 43 characters.
QByteArray Pkce::challengeFor(const QByteArray &verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(base64url);
}
