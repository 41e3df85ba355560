/*
 * Composes a dbus-daemon configuration that opens the given service names to root, and runs the
 * daemon with it until the object is destroyed.
 */
#include "privatesystembus.h"

#include "busdaemon.h"

PrivateSystemBus::~PrivateSystemBus()
{
    // Done before the members go, so that the daemon has ended by the time its folder is removed.
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

bool PrivateSystemBus::start(const QStringList &serviceNames, QString *error)
{
    QString rootPolicy;
    // Both lines are needed for a name, as the default policy denies owning names as well as
    // sending method calls.
    for (const QString &name : serviceNames)
        rootPolicy += QStringLiteral("    <allow own=\"%1\"/>\n    <allow send_destination=\"%1\"/>\n").arg(name);
    // The order of the rules counts: the last one that matches wins, so the denials stand before
    // their exceptions, and root's policy is applied after the default one.
    const QString configuration = QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
  <policy user="root">
%2  </policy>
</busconfig>
)")
                                      .arg(m_folder.filePath(QStringLiteral("system_bus_socket")), rootPolicy);
    m_address = startBusDaemon(m_daemon, m_folder.path(), configuration.toUtf8(), error);
    // An empty address means that the daemon did not start.
    return !m_address.isEmpty();
}
