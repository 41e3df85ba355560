#pragma once

#include <QStringList>

// Runs the ip program (iproute2) with `arguments` in the network of the
// calling thread. On failure `error` names the command and what ip said.
bool runIp(const QStringList &arguments, QString *error);
