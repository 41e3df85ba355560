#include "screenfactory.h"

#include "login/loginscreen.h"
#include "placeholder/placeholderscreen.h"
#include "serverlist/serverlistscreen.h"
#include "servers/serversscreen.h"
#include "servicedetails/servicedetailscreen.h"
#include "splash/splashscreen.h"
#include "vpn/vpnscreen.h"

std::unique_ptr<Screen> createScreen(AppContext &context, Screen::Kind kind, const QVariant &argument)
{
    switch (kind) {
    case Screen::Kind::Splash:
        return std::make_unique<SplashScreen>(context);
    case Screen::Kind::Login:
        return std::make_unique<LoginScreen>(context);
    case Screen::Kind::Vpn:
        return std::make_unique<VpnScreen>(context);
    case Screen::Kind::ServiceDetail:
        return std::make_unique<ServiceDetailScreen>(context, argument);
    case Screen::Kind::Servers:
        return std::make_unique<ServersScreen>(context);
    case Screen::Kind::ServerList:
        return std::make_unique<ServerListScreen>(context, argument);
    default:
        // Screens still being built show a plain page that names them.
        return std::make_unique<PlaceholderScreen>(kind, context, argument);
    }
}
