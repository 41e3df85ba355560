// The People API's answer for "people/me" as the Google sign-in reads it:
// decoded as a JSON answer, then readGoogleProfile. The input is the body.

#include "api/answerdecoding.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "socialsignin/googleprofile.h"

#include <QJsonArray>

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
    // Every value is a text of the answer, from its first record.
    const GoogleProfile &profile = std::get<GoogleProfile>(read);
    const QJsonObject email = decoded.answer->value(QLatin1String("emailAddresses")).toArray().at(0).toObject();
    const QJsonObject name = decoded.answer->value(QLatin1String("names")).toArray().at(0).toObject();
    FUZZ_CHECK(!profile.email.isEmpty() && profile.email == email.value(QLatin1String("value")).toString());
    FUZZ_CHECK(!profile.givenName.isEmpty() && profile.givenName == name.value(QLatin1String("givenName")).toString());
    FUZZ_CHECK(!profile.familyName.isEmpty()
               && profile.familyName == name.value(QLatin1String("familyName")).toString());
    FUZZ_CHECK(!profile.avatar.isEmpty() && !profile.accountId.isEmpty());
}
