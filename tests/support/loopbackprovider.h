#pragma once

#include "api/backendapi.h"
#include "providersimulation.h"
#include "testsupport.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// The provider simulation inside the test's own process: its API and flags on
// free loopback ports and its OpenVPN servers (the test must run in a private
// network, PRIVATE_NETWORK). The test's CMake passes PROVIDER_SIM_PROGRAM,
// the program whose login check and up hook the servers run.
struct LoopbackProvider
{
    bool start(QString *error)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("provider-sim.info=false")); // one line per request
        SimulationSettings settings;
        settings.apiPort = 0;
        settings.flagPort = 0;
        settings.tlsFolder = tlsFolder.path();
        settings.simulationProgram = QStringLiteral(PROVIDER_SIM_PROGRAM);
        settings.redirectGateway = redirectGateway;
        return simulation.start(settings, error);
    }

    // What a sign-in stores: the access token and the user's id.
    struct SignedIn
    {
        QString token;
        QString userId;
    };

    // Signs in to a demo account through the simulation's API; nullopt when that fails.
    std::optional<SignedIn> signIn(const QString &email, const QString &password) const
    {
        QObject receiver;
        std::optional<ApiResult> result;
        BackendApi(simulation.apiAddress().toString())
            .login(email, password, &receiver, [&](const ApiResult &answer) { result = answer; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }) || !result->hasAnswer())
            return std::nullopt;
        return SignedIn{result->answer->value("access_token").toString(),
                        QString::number(result->answer->value("user").toObject().value("id").toInteger())};
    }

    // Starts the simulation and signs in to a demo account; nullopt, with the
    // reason in `error`, when either fails.
    std::optional<SignedIn> startSignedIn(const QString &email, const QString &password, QString *error)
    {
        if (!start(error))
            return std::nullopt;
        std::optional<SignedIn> account = signIn(email, password);
        if (!account)
            *error = QStringLiteral("signing in as %1 failed").arg(email);
        return account;
    }

    // The client's services pointed at the simulation's API (the website
    // where nothing answers), signed in as `account` with `serviceId` stored.
    std::unique_ptr<TestServices> signedInServices(const SignedIn &account, const QString &serviceId) const
    {
        auto services = std::make_unique<TestServices>(
            nullptr, "BASEURL=https://127.0.0.1:9\nBASEURL_API=" + simulation.apiAddress().toString().toUtf8() + '\n');
        services->seed([&](SessionStore &store) {
            store.set(SessionKey::accessToken, account.token);
            store.set(SessionKey::userId, account.userId);
            store.set(SessionKey::serviceId, serviceId);
        });
        return services;
    }

    bool redirectGateway = false; // whether the servers push "redirect-gateway"
    QTemporaryDir tlsFolder;
    ProviderSimulation simulation;
};
