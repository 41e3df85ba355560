#include "sessionstoragestep.h"

#include "api/answerreading.h"
#include "app/appcontext.h"
#include "app/clienttempfolder.h"
#include "screens/screenfactory.h"
#include "session/sessionstore.h"
#include "ui/navigationhistory.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The stored service id as a decimal integer; 0 when absent or not a number,
// so that the sign-in always ends on a screen.
qint64 storedServiceId(const SessionStore &store)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = store.text(key(SessionKey::serviceId)).value_or(QString());
    bool ok = false;
    const qint64 id = decimal.match(text).hasMatch() ? text.toLongLong(&ok, 10) : 0;
    return ok ? id : 0;
}

} // namespace

QStringList SessionStorageStep::scanTempDirectoryForOvpnFiles(const QString &folder)
{
    QStringList found;
    if (folder.isEmpty())
        return found;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        if (path.endsWith(QLatin1String(".ovpn"), Qt::CaseSensitive))
            found.append(path);
    }
    return found;
}

bool SessionStorageStep::isUsable(const QJsonObject &answer)
{
    const QJsonObject user = answer.value(QLatin1String("user")).toObject();
    return answer.value(QLatin1String("access_token")).isString() && entryId(user)
        && user.value(QLatin1String("email")).isString();
}

void SessionStorageStep::run(AppContext &context, SessionStore &store, const QJsonObject &answer, bool resumeAllowed)
{
    // Leftover configuration files go; one that cannot be deleted stays, silently.
    for (const QString &path : scanTempDirectoryForOvpnFiles(ClientTempFolder::path()))
        QFile::remove(path);

    // A new sign-in keeps the service and server chosen last; whether a
    // connection was up is read before anything is written.
    const std::optional<qint64> isConnected = store.integer(key(SessionKey::isConnected));

    // The session, key after key in this order.
    const QJsonObject user = answer.value(QLatin1String("user")).toObject();
    store.setText(key(SessionKey::accessToken), answer.value(QLatin1String("access_token")).toString());
    store.setText(key(SessionKey::email), user.value(QLatin1String("email")).toString());
    store.setText(key(SessionKey::userId), QString::number(user.value(QLatin1String("id")).toInteger()));
    const qint64 serviceId = storedServiceId(store);
    store.setInteger(key(SessionKey::firstTimeLogin), 1);

    // Back to the connection when one was up, else the services.
    NavigationHistory *navigation = context.navigation();
    if (resumeAllowed && isConnected == 1)
        navigation->push(createScreen(context, Screen::Kind::ServiceDetail, QVariant::fromValue(serviceId)));
    else
        navigation->push(createScreen(context, Screen::Kind::Vpn));
}
