/*
 * Turns random bytes from the system into text.
 */
#include "randomtoken.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>

QString randomToken(int bytes)
{
    const int size = std::max(bytes, 16);
    // Rounded up to whole 32-bit words: 18 bytes take 5 words, leaving 2 bytes unused.
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray random(reinterpret_cast<const char *>(words.constData()), size);
    return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
