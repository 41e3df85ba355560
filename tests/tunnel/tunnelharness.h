#pragma once

#include "testsupport.h"
#include "tunnel/tunnelcontroller.h"

#include <QStringList>

// The client's side of one test's tunnels: a user profile of its own (so that
// the ovpn and credentials files go to a private temporary folder of the
// test), the client's services, a tunnel controller, and every message bar it
// showed, in order.
struct TunnelHarness
{
    TunnelHarness()
        : controller(&services.session, &services.messageBar)
    {
        QObject::connect(&services.messageBar, &MessageBar::changed, &services.messageBar, [this] {
            if (services.messageBar.isShown())
                bars.append(services.messageBar.text());
        });
    }

    QString credentialsPath() const { return profile.filePath(QStringLiteral("tavrinvpn/auth.txt")); }
    QString ovpnPath(int serviceId) const
    {
        return profile.filePath(QStringLiteral("tavrinvpn/%1.ovpn").arg(serviceId));
    }

    TestProfile profile;
    TestServices services;
    TunnelController controller;
    QStringList bars;
};
