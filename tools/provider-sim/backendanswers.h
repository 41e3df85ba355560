#pragma once

#include "providerdata.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The JSON bodies of the provider's API answers. Every answer carries
// `success`; a failure carries the `message` the client shows.

QJsonObject failureAnswer(const QString &message);
QJsonObject signInAnswer(const QString &accessToken, const Account &account);
QJsonObject socialSettingsAnswer(const SocialSettings &settings);
QJsonObject servicesAnswer(const QList<Service> &services);

// `flagAddress` is where the flag pictures are served, without the scheme
// (e.g. "//127.0.0.1:8443/flags/"): the client puts "https:" in front.
QJsonObject serviceDetailAnswer(const Service &service, const QList<Server> &servers, const QString &flagAddress);
