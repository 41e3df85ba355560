/*
 * Writes a server's accepted logins as a compact JSON array and later looks up one client's
 * credentials in it. Both directions share the two key names, so a renamed key changes writer and
 * reader together.
 */
#include "vpnlogins.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString usernameKey = QStringLiteral("username");
const QString passwordKey = QStringLiteral("password");

} // namespace

bool writeVpnLogins(const QString &path, const QList<VpnLogin> &logins, QString *error)
{
    QJsonArray entries;
    for (const VpnLogin &login : logins)
        entries.append(QJsonObject{{usernameKey, login.username}, {passwordKey, login.password}});
    const QByteArray text = QJsonDocument(entries).toJson(QJsonDocument::Compact);

    // The permissions given to open() count only when it creates the file; setPermissions() covers
    // one that already exists. flush() brings a late write error out before success is reported.
    QFile file(path);
    // Made owner-only from the start: the file holds passwords.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || file.write(text) != text.size()
        || !file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool vpnLoginAccepted(const QString &loginsPath, const QString &credentialsPath)
{
    QFile credentialsFile(credentialsPath);
    QFile loginsFile(loginsPath);
    if (!credentialsFile.open(QIODevice::ReadOnly) || !loginsFile.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(credentialsFile.readAll()).split(u'\n');
    // A login entry without a user name reads as an empty string, which an empty first line would
    // match.
    if (lines.size() < 2 || lines[0].isEmpty())
        return false;
    const QString &username = lines[0];
    const QString &password = lines[1];

    // Text that is not valid JSON gives an empty array, so nobody is accepted.
    const QJsonArray logins = QJsonDocument::fromJson(loginsFile.readAll()).array();
    return std::any_of(logins.begin(), logins.end(), [&](const QJsonValue &login) {
        return login[usernameKey].toString() == username && login[passwordKey].toString() == password;
    });
}
