/*
 * Turns a screen kind into a new screen of the matching class, which the caller then owns. The
 * argument reaches the service detail and server list screens; for the other kinds it is dropped.
 */
#include "screenfactory.h"

#include "login/loginscreen.h"
#include "serverlist/serverlistscreen.h"
#include "servers/serversscreen.h"
#include "servicedetails/servicedetailscreen.h"
#include "settings/settingscreen.h"
#include "splash/splashscreen.h"
#include "vpn/vpnscreen.h"

std::unique_ptr<Screen> createScreen(AppContext &context, Screen::Kind kind, const QVariant &argument)
{
    // Without a default label, a compiler can warn when a new kind has no case here.
    switch (kind) {
    case Screen::Kind::Splash:
        return std::make_unique<SplashScreen>(context);
    case Screen::Kind::Login:
        return std::make_unique<LoginScreen>(context);
    case Screen::Kind::Vpn:
        return std::make_unique<VpnScreen>(context);
    case Screen::Kind::ServiceDetail:
        return std::make_unique<ServiceDetailScreen>(context, argument);
    case Screen::Kind::Setting:
        return std::make_unique<SettingScreen>(context);
    case Screen::Kind::Servers:
        return std::make_unique<ServersScreen>(context);
    case Screen::Kind::ServerList:
        return std::make_unique<ServerListScreen>(context, argument);
    case Screen::Kind::Dialog:
        break; // a dialog is opened by whoever asks its question (ConfirmationDialog::open)
    }
    // A dialog kind ends here and breaks the precondition: Q_UNREACHABLE makes this point
    // undefined behaviour in release builds.
    Q_UNREACHABLE();
    return nullptr;
}
