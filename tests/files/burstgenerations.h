#pragma once

#include "session/sessionkeys.h"

#include <QByteArray>
#include <QString>

// What generation `g` of each file holds, for write-burst (which writes one
// generation after the other) and the test that kills it.
namespace BurstGeneration {

constexpr qint64 serviceId = 57;

// The session store: these keys, all of generation g. The generation a store
// is at is its server id (absent: 0, nothing written yet).
inline QString email(qint64 g) { return QStringLiteral("user-%1@example.com").arg(g); }
inline QString accessToken(qint64 g) { return QStringLiteral("token-%1").arg(g); }
inline qint64 duration(qint64 g) { return g * 60; }
inline bool darkMode(qint64 g) { return g % 2 == 1; }

// The credentials file's user name and password.
inline QString username(qint64 g) { return QStringLiteral("user-%1").arg(g); }
inline QString password(qint64 g) { return QStringLiteral("password-%1").arg(g); }

// A server profile of about the size of a real one (its certificates), with
// the generation in a comment.
inline QString profile(qint64 g)
{
    QString text = QStringLiteral("client\ndev null\nremote 127.0.0.1 1194\n# generation %1\n").arg(g);
    for (int line = 0; line < 100; ++line)
        text += QStringLiteral("# %1\n").arg(QString(60, QLatin1Char('a' + line % 26)));
    return text;
}

} // namespace BurstGeneration
