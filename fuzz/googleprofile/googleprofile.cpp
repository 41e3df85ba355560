// The People API's answer for "people/me" as the Google sign-in reads it:
// decoded as a JSON answer, then readGoogleProfile. The input is the body.

#include "api/answerdecoding.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "socialsignin/googleprofile.h"

void FuzzTargets::googleProfile(QByteArrayView input)
{
    const ApiResult decoded = decodeAnswer(input.toByteArray(), "application/json; charset=UTF-8");
    if (!decoded.hasAnswer())
        return;
    const auto read = readGoogleProfile(*decoded.answer);
    if (const QString *problem = std::get_if<QString>(&read)) {
        // Names what is missing, never a value of the profile.
        static const QStringList missing{"e-mail address", "given name", "family name", "photo", "account id"};
        static constexpr QLatin1StringView start("the Google profile has no ");
        FUZZ_CHECK(problem->startsWith(start) && missing.contains(problem->sliced(start.size())));
        return;
    }
    // A profile has every value the provider's sign-in needs.
    const GoogleProfile &profile = std::get<GoogleProfile>(read);
    for (const QString *value : {&profile.email, &profile.givenName, &profile.familyName, &profile.avatar,
                                 &profile.accountId})
        FUZZ_CHECK(!value->isEmpty());
}
