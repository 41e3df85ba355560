/*
 * Carries a tunnel's device and gateway from the hook's variables through a small JSON file to the
 * service. fromEnvironment() and write() serve the sending side, read() the receiving one. The
 * device is required when reading, while a missing gateway travels as an empty string.
 */
#include "tunnelendpoint.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

constexpr QLatin1StringView deviceKey("device");
constexpr QLatin1StringView gatewayKey("gateway");

} // namespace

TunnelEndpoint TunnelEndpoint::fromEnvironment(const QProcessEnvironment &environment)
{
    TunnelEndpoint endpoint;
    endpoint.device = environment.value(QStringLiteral("dev"));
    // route_vpn_gateway: the pushed route-gateway, or in net30 and p2p the
    // far end of the device, which OpenVPN also names ifconfig_remote.
    for (const char *name : {"route_vpn_gateway", "ifconfig_remote"}) {
        // An unset or IPv6 value fails the protocol test, so the next name is tried; when both
        // fail, the gateway stays null.
        const QHostAddress address(environment.value(QString::fromLatin1(name)));
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            endpoint.gateway = address;
            break;
        }
    }
    return endpoint;
}

std::optional<TunnelEndpoint> TunnelEndpoint::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Broken JSON, or a file cut off at 4096 bytes, yields an empty object, hence no device and
    // nullopt.
    const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
    TunnelEndpoint endpoint{object.value(deviceKey).toString(), QHostAddress(object.value(gatewayKey).toString())};
    if (endpoint.device.isEmpty())
        return std::nullopt;
    return endpoint;
}

bool TunnelEndpoint::write(const QString &path, QString *error) const
{
    const QJsonObject object{{deviceKey, device}, {gatewayKey, gateway.isNull() ? QString() : gateway.toString()}};
    QSaveFile file(path);
    // Permissions are narrowed before any content is written, and only commit() replaces the old
    // file.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
