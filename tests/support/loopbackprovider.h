#pragma once

#include "providersimulation.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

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

    bool redirectGateway = false; // whether the servers push "redirect-gateway"
    QTemporaryDir tlsFolder;
    ProviderSimulation simulation;
};
