/*
 * Picks five texts out of a person's nested JSON by fixed paths; whatever is absent or mistyped
 * comes out empty, and one check at the end rejects it.
 */
#include "googleprofile.h"

#include <QJsonArray>

#include <initializer_list>

namespace {

// The text at `path` below the first record of `list`, or empty.
QString firstRecordText(const QJsonObject &person, const char *list, std::initializer_list<const char *> path)
{
    // Qt's conversions never fail: an empty list gives an undefined value, which reads on as an
    // empty object.
    QJsonValue value = person.value(QLatin1String(list)).toArray().at(0);
    for (const char *name : path)
        value = value.toObject().value(QLatin1String(name));
    // A number is not converted: an id of 12 instead of "12" gives an empty text.
    return value.toString();
}

} // namespace

std::variant<GoogleProfile, QString> readGoogleProfile(const QJsonObject &person)
{
    // Order must follow GoogleProfile's members; all are QString, so a swap would still compile.
    const GoogleProfile profile{
        firstRecordText(person, "emailAddresses", {"value"}),
        firstRecordText(person, "names", {"givenName"}),
        firstRecordText(person, "names", {"familyName"}),
        firstRecordText(person, "photos", {"url"}),
        firstRecordText(person, "emailAddresses", {"metadata", "source", "id"}),
    };
    const std::pair<const QString &, const char *> required[] = {
        {profile.email, "e-mail address"},
        {profile.givenName, "given name"},
        {profile.familyName, "family name"},
        {profile.avatar, "photo"},
        {profile.accountId, "account id"},
    };
    for (const auto &[value, what] : required) {
        if (value.isEmpty())
            return QStringLiteral("the Google profile has no %1").arg(QLatin1String(what));
    }
    return profile;
}
