#pragma once

#include "socialsignin/applesignin.h"
#include "socialsignin/googlesignin.h"

class Configuration;

// Where the Google and Apple sign-ins go: optional keys of the configuration
// file, each defaulting to the real party's address.
struct SocialEndpoints
{
    GoogleEndpoints google;
    QString appleSignIn;

    static SocialEndpoints from(const Configuration &configuration);
};
