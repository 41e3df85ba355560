// A stand-in for logind on a private system bus: it owns
// org.freedesktop.login1 and plays one sleep of the computer, as logind
// announces it to the programs that must know: PrepareForSleep(true) from
// /org/freedesktop/login1 (org.freedesktop.login1.Manager), then, after the
// sleep (one second unless --asleep names the milliseconds),
// PrepareForSleep(false). It prints "asleep" and "awake" as it sends them
// and ends after the wake. The tests and the demo (scripts/demo-sleep) use it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QTextStream>
#include <QTimer>

namespace {

// A call answered by the bus itself: what was sent before it has been delivered.
void waitUntilDelivered(QDBusConnection &bus)
{
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

bool announce(QDBusConnection &bus, bool goingToSleep)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << goingToSleep;
    const bool sent = bus.send(signal);
    QTextStream(stdout) << (goingToSleep ? "asleep" : "awake") << Qt::endl;
    return sent;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays one sleep of the computer as logind announces it."));
    parser.addHelpOption();
    const QCommandLineOption asleep(QStringLiteral("asleep"), QStringLiteral("How long the sleep lasts."),
                                    QStringLiteral("milliseconds"), QStringLiteral("1000"));
    parser.addOption(asleep);
    parser.process(application);

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        QTextStream(stderr) << "cannot stand in for logind on the system bus: " << bus.lastError().message()
                            << Qt::endl;
        return 1;
    }
    if (!announce(bus, true))
        return 1;
    QTimer::singleShot(parser.value(asleep).toInt(), &application, [&] {
        const bool sent = announce(bus, false);
        waitUntilDelivered(bus);
        QCoreApplication::exit(sent ? 0 : 1);
    });
    return QCoreApplication::exec();
}
