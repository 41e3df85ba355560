#pragma once

#include <QJsonObject>
#include <QString>

#include <variant>

// The signed-in Google user as the provider's sign-in takes it.
struct GoogleProfile
{
    QString email;      // emailAddresses[0].value
    QString givenName;  // names[0].givenName
    QString familyName; // names[0].familyName
    QString avatar;     // photos[0].url
    QString accountId;  // emailAddresses[0].metadata.source.id
};

// Reads the People API's answer for "people/me". Every value must be a
// non-empty text; otherwise the result is the error's text, naming the first
// value that is missing.
std::variant<GoogleProfile, QString> readGoogleProfile(const QJsonObject &person);
