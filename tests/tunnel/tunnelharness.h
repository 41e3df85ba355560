#pragma once

#include "testsupport.h"
#include "tunnel/tunnelcontroller.h"

#include <QDir>
#include <QStringList>

// The client's side of one test's tunnels: the client's services in folders
// of the test (so that the ovpn and credentials files go to a private
// temporary folder of the test, and its openvpn program is looked for in an
// install folder of the test), a tunnel controller, and every message it
// sent, in order.
struct TunnelHarness
{
    TunnelHarness()
        : controller(services.client.openVpn(), services.session)
    {
        QObject::connect(&controller, &TunnelController::message, &controller,
                         [this](const QString &text) { bars.append(text); });
    }

    QString credentialsPath() const { return services.tempFilePath(QStringLiteral("auth.txt")); }
    QString ovpnPath(int serviceId) const { return services.tempFilePath(QStringLiteral("%1.ovpn").arg(serviceId)); }
    // Where the controller runs its openvpn program from.
    QString openVpnProgram() const { return QDir(services.installFolder()).filePath(QStringLiteral("openvpn")); }

    TestServices services;
    TunnelController controller;
    QStringList bars;
};
