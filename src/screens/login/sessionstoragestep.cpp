#include "sessionstoragestep.h"

#include "api/answerreading.h"
#include "app/appcontext.h"
#include "files/clienttempfolder.h"
#include "screens/screenfactory.h"
#include "session/account.h"
#include "session/sessionstore.h"
#include "ui/navigationhistory.h"

#include <QDir>
#include <QFile>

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
    for (const QString &path : scanTempDirectoryForOvpnFiles(context.tempFolder()->path()))
        QFile::remove(path);

    // A new sign-in keeps the service and server chosen last; whether a
    // connection was up is read before anything is written.
    const std::optional<qint64> isConnected = store.value(SessionKey::isConnected);

    // The session, key after key in this order.
    const QJsonObject user = answer.value(QLatin1String("user")).toObject();
    store.set(SessionKey::accessToken, answer.value(QLatin1String("access_token")).toString());
    store.set(SessionKey::email, user.value(QLatin1String("email")).toString());
    store.set(SessionKey::userId, QString::number(user.value(QLatin1String("id")).toInteger()));
    // Not a number: 0, so that the sign-in always ends on a screen.
    const qint64 serviceId = Account::storedServiceId(store).value_or(0);
    store.set(SessionKey::firstTimeLogin, 1);

    // Back to the connection when one was up, else the services.
    NavigationHistory *navigation = context.navigation();
    if (resumeAllowed && isConnected == 1)
        navigation->push(createScreen(context, Screen::Kind::ServiceDetail, QVariant::fromValue(serviceId)));
    else
        navigation->push(createScreen(context, Screen::Kind::Vpn));
}
