/*
 * Builds the sign-in addresses from the configuration, with a separate fallback for each key, so
 * setting only the Google token key leaves the other three at their defaults.
 */
#include "socialendpoints.h"

#include "app/configuration.h"

SocialEndpoints SocialEndpoints::from(const Configuration &configuration)
{
    const auto setting = [&configuration](const char *key, const char *fallback) {
        return configuration.value(QString::fromLatin1(key)).value_or(QString::fromLatin1(fallback));
    };
    // Values are matched by position, so their order must follow the members.
    return {
        {
            setting(ConfigKey::googleAuthorizationUrl, "https://accounts.google.com/o/oauth2/v2/auth"),
            setting(ConfigKey::googleTokenUrl, "https://oauth2.googleapis.com/token"),
            setting(ConfigKey::googlePeopleApiUrl, "https://people.googleapis.com/"),
        },
        setting(ConfigKey::appleSignInUrl, "https://appleid.apple.com"),
    };
}
