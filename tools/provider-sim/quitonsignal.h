#pragma once

class QCoreApplication;

// Ends the application's event loop cleanly when SIGINT or SIGTERM arrives.
void quitOnTerminationSignals(QCoreApplication &application);
