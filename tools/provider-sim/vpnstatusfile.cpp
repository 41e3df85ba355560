/*
 * Extracts user names from status text, finding their column through the header line.
 */
#include "vpnstatusfile.h"

std::optional<QStringList> connectedUsernames(const QByteArray &statusFileText)
{
    const QStringList lines = QString::fromUtf8(statusFileText).split(u'\n', Qt::SkipEmptyParts);
    // END closes a complete file.
    if (lines.isEmpty() || lines.last().trimmed() != QStringLiteral("END"))
        return std::nullopt;

    // The header line names the columns of the client lines:
    // HEADER,CLIENT_LIST,Common Name,Real Address,...,Username,...
    qsizetype usernameColumn = -1;
    QStringList usernames;
    // Client lines lack the leading HEADER field, hence the minus one: Username at 9 there is 8
    // here. A missing column gives -2, so nothing is collected.
    for (const QString &line : lines) {
        const QStringList fields = line.split(u',');
        if (fields.value(0) == QStringLiteral("HEADER") && fields.value(1) == QStringLiteral("CLIENT_LIST"))
            usernameColumn = fields.indexOf(QStringLiteral("Username")) - 1;
        else if (fields.value(0) == QStringLiteral("CLIENT_LIST") && usernameColumn > 0)
            usernames.append(fields.value(usernameColumn));
    }
    return usernames;
}
