/*
 * Asks the session bus whether a known store name is owned now or could be started on demand. Both
 * questions go out at once as asynchronous calls, and their replies share one counter and one
 * flag. The reply that comes last gives the answer.
 */
#include "credentialstorepresence.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace {

// The bus names of the stores QtKeychain talks to.
const QStringList storeNames{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                             QStringLiteral("org.kde.kwalletd")};

} // namespace

void findCredentialStore(std::function<void(bool)> answer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued even though the result is known, so that the caller is never called back from
        // within its own call.
        QTimer::singleShot(0, [answer = std::move(answer)] { answer(false); });
        return;
    }
    struct Search
    {
        std::function<void(bool)> answer;
        int outstanding = 2;
        bool found = false;
    };
    // Held by both reply handlers, so it outlives this function.
    auto search = std::make_shared<Search>(Search{std::move(answer)});
    // The names taken now, and those the bus would start a program for.
    for (const char *method : {"ListNames", "ListActivatableNames"}) {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [search](QDBusPendingCallWatcher *done) {
            done->deleteLater();
            const QDBusPendingReply<QStringList> names = *done;
            // An error reply adds no names but is still counted below; otherwise the answer would
            // never come.
            if (names.isValid()) {
                for (const QString &name : storeNames)
                    search->found = search->found || names.value().contains(name);
            }
            if (--search->outstanding == 0)
                search->answer(search->found);
        });
    }
}
