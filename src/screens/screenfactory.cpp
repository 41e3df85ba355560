#include "screenfactory.h"

#include "placeholder/placeholderscreen.h"
#include "splash/splashscreen.h"

std::unique_ptr<Screen> createScreen(AppContext &context, Screen::Kind kind, const QVariant &argument)
{
    switch (kind) {
    case Screen::Kind::Splash:
        return std::make_unique<SplashScreen>(context);
    default:
        // Screens still being built show a plain page that names them.
        return std::make_unique<PlaceholderScreen>(kind, context, argument);
    }
}
