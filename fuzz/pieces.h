#pragma once

#include <QByteArrayView>
#include <QList>

// `bytes` cut into pieces as a connection or a pipe might deliver them, the
// lengths drawn from `seed`: a reader that reads "as the bytes arrive" must
// come to the same result however they are cut.
inline QList<QByteArrayView> piecesOf(QByteArrayView bytes, quint8 seed)
{
    // Pieces of 1 to 2^k bytes (k from the seed, up to 128 bytes), their
    // lengths from a xorshift sequence of the seed.
    const quint32 longest = 1u << (seed % 8);
    quint32 state = 0x9E3779B9u ^ seed;
    QList<QByteArrayView> pieces;
    while (!bytes.isEmpty()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const qsizetype length = qMin<qsizetype>(1 + state % longest, bytes.size());
        pieces.append(bytes.first(length));
        bytes = bytes.sliced(length);
    }
    return pieces;
}
