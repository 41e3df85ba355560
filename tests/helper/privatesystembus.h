#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A system bus of the test's own: dbus-daemon with a policy like the
// machine's (only root may own names, method calls only where allowed),
// listening in a temporary folder. Programs reach it through
// DBUS_SYSTEM_BUS_ADDRESS.
class PrivateSystemBus
{
public:
    ~PrivateSystemBus();

    // Starts the bus and lets root own and call each of `serviceNames`.
    bool start(const QStringList &serviceNames, QString *error);
    QString address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};
