#include "tunnelnetwork.h"

#include "ipcommand.h"

bool TunnelNetwork::create(QString *error)
{
    if (!NetworkNamespace::create(error))
        return false;
    return runInside(
        [&] {
            return runIp({QStringLiteral("address"), QStringLiteral("add"), pageAddress().toString() + QStringLiteral("/32"),
                          QStringLiteral("dev"), QStringLiteral("lo")},
                         error);
        },
        error);
}
