#pragma once

#include "testsupport.h"
#include "tunnel/tunnelcontroller.h"

#include <QDir>
#include <QStringList>
#include <QTest>

#include <optional>

// The client's side of one test's tunnels: the client's services in folders
// of the test (so that the ovpn and credentials files go to a private
// temporary folder of the test, and its openvpn program is looked for in an
// install folder of the test), a tunnel controller, and every message it
// sent, in order.
struct TunnelHarness
{
    // With `helperSocketPath`, OpenVPN runs through the helper listening there.
    explicit TunnelHarness(const QString &helperSocketPath = {})
        : services(nullptr, testConfiguration(), helperSocketPath)
        , controller(services.client.openVpn(), services.session)
    {
        QObject::connect(&controller, &TunnelController::message, &controller,
                         [this](const QString &text) { bars.append(text); });
    }

    QString credentialsPath() const { return services.tempFilePath(QStringLiteral("auth.txt")); }
    QString ovpnPath(int serviceId) const { return services.tempFilePath(QStringLiteral("%1.ovpn").arg(serviceId)); }
    // The controller's answer whether one of the user's OpenVPN runs goes on;
    // nullopt when the check failed or gave no answer.
    std::optional<bool> vpnConnected()
    {
        std::optional<bool> answer;
        bool done = false;
        controller.isVpnConnected(&controller, [&](std::optional<bool> running) {
            answer = running;
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }) ? answer : std::nullopt;
    }

    // Where the controller runs its openvpn program from.
    QString openVpnProgram() const { return QDir(services.installFolder()).filePath(QStringLiteral("openvpn")); }

    TestServices services;
    TunnelController controller;
    QStringList bars;
};
