/*
 * Listens for logind's sleep signal on the system bus and passes on only its waking half as
 * wokeUp(). Nothing is heard until start() has succeeded.
 */
#include "sleepwatch.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>

SleepWatch::SleepWatch(QObject *parent)
    : QObject(parent)
{
}

bool SleepWatch::start(QString *error)
{
    // QtDBus finds the slot by its signature as text, so onPrepareForSleep(bool) must stay a slot
    // and keep an argument that matches the signal's.
    QDBusConnection bus = QDBusConnection::systemBus();
    // With the service's name, Qt hands over only what its owner sent.
    if (!bus.isConnected()
        || !bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                        SLOT(onPrepareForSleep(bool)))) {
        *error = bus.lastError().message();
        return false;
    }
    return true;
}

void SleepWatch::onPrepareForSleep(bool goingToSleep)
{
    qInfo() << (goingToSleep ? "the system goes to sleep" : "the system woke from sleep");
    if (!goingToSleep)
        emit wokeUp();
}
