// A stand-in for systemd-resolved on a test's private system bus: it owns
// org.freedesktop.resolve1 and answers the four link calls of its manager
// that the helper's hook makes, printing each call as one JSON line on
// standard output ({"method", "signature", "ifindex", and "servers",
// "domains" or "value"}). It prints "ready" once it owns the name. Arguments
// of another signature than resolved's are answered with an error, as
// resolved would.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <sys/socket.h>

namespace {

const QString managerInterface = QStringLiteral("org.freedesktop.resolve1.Manager");

// The signature resolved's manager declares for each link call the hook makes.
const QMap<QString, QString> signatures = {
    {QStringLiteral("SetLinkDNS"), QStringLiteral("ia(iay)")},
    {QStringLiteral("SetLinkDomains"), QStringLiteral("ia(sb)")},
    {QStringLiteral("SetLinkDefaultRoute"), QStringLiteral("ib")},
    {QStringLiteral("RevertLink"), QStringLiteral("i")},
};

// Reads "a(iay)", an array of address families with the raw bytes of an address. The begin and end
// calls must pair up, as they move the argument's read position into and out of each level.
QJsonArray serversOf(const QDBusArgument &argument)
{
    QJsonArray servers;
    argument.beginArray();
    while (!argument.atEnd()) {
        int family = 0;
        QByteArray address;
        argument.beginStructure();
        argument >> family >> address;
        argument.endStructure();
        QHostAddress host;
        // setAddress() wants the first byte highest: 10, 61, 1, 1 becomes 0x0A3D0101, that is
        // 10.61.1.1. The casts to quint8 keep a byte above 127 from turning negative where char is
        // signed.
        if (family == AF_INET && address.size() == 4)
            host.setAddress(quint32(quint8(address[0])) << 24 | quint32(quint8(address[1])) << 16
                            | quint32(quint8(address[2])) << 8 | quint32(quint8(address[3])));
        else if (family == AF_INET6 && address.size() == 16)
            host.setAddress(reinterpret_cast<const quint8 *>(address.constData()));
        // A family that does not fit the length leaves the host null. It is still listed, as
        // "malformed", so the test sees the bad entry in its place.
        servers.append(host.isNull() ? QStringLiteral("malformed") : host.toString());
    }
    argument.endArray();
    return servers;
}

// Reads "a(sb)" in the same way: the pair of "example.org" and true becomes {"name":
// "example.org", "routingOnly": true}.
QJsonArray domainsOf(const QDBusArgument &argument)
{
    QJsonArray domains;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        bool routingOnly = false;
        argument.beginStructure();
        argument >> name >> routingOnly;
        argument.endStructure();
        domains.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("routingOnly"), routingOnly}});
    }
    argument.endArray();
    return domains;
}

// A virtual object gets the messages for its path as they came, so the signature can be checked
// before anything is converted. With ordinary slots QtDBus would match the arguments itself.
class ResolvedManager : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // The conversions below rely on this check, which lets through just the argument types
        // they read. A call that names no interface is refused too.
        if (message.interface() != managerInterface || !signatures.contains(message.member())
            || message.signature() != signatures.value(message.member())) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                     QStringLiteral("not a call this stand-in knows")));
            // True in both cases, as an answer has been sent; with false QtDBus would send an
            // error of its own.
            return true;
        }
        const QList<QVariant> arguments = message.arguments();
        // The four signatures all start with "i", so the first argument is the interface index
        // whatever the method. RevertLink has nothing more to add.
        QJsonObject call{{QStringLiteral("method"), message.member()},
                         {QStringLiteral("signature"), message.signature()},
                         {QStringLiteral("ifindex"), arguments.value(0).toInt()}};
        // QtDBus hands over arrays of structures undecoded, as a QDBusArgument inside the variant,
        // while a boolean comes ready to use.
        if (message.member() == QStringLiteral("SetLinkDNS"))
            call.insert(QStringLiteral("servers"), serversOf(arguments.value(1).value<QDBusArgument>()));
        else if (message.member() == QStringLiteral("SetLinkDomains"))
            call.insert(QStringLiteral("domains"), domainsOf(arguments.value(1).value<QDBusArgument>()));
        else if (message.member() == QStringLiteral("SetLinkDefaultRoute"))
            call.insert(QStringLiteral("value"), arguments.value(1).toBool());
        // Written and flushed before the reply goes out, so that a caller who has its answer can
        // count on the line being in the pipe.
        QTextStream(stdout) << QJsonDocument(call).toJson(QJsonDocument::Compact) << Qt::endl;
        connection.send(message.createReply());
        return true;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    ResolvedManager manager;
    // The object is registered before the name, so that a caller who finds the name does not meet
    // an empty path.
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/resolve1"), &manager)
        || !bus.registerService(QStringLiteral("org.freedesktop.resolve1"))) {
        QTextStream(stderr) << "cannot serve on the system bus: " << bus.lastError().message() << Qt::endl;
        return 1;
    }
    // RecordingResolved::start() waits for this line, so it must be the first on standard output
    // and come after the name is owned. Calls are handled from exec() on.
    QTextStream(stdout) << "ready" << Qt::endl;
    return QCoreApplication::exec();
}
