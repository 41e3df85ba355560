#include "privatesystembus.h"

#include <QFile>

PrivateSystemBus::~PrivateSystemBus()
{
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

bool PrivateSystemBus::start(const QStringList &serviceNames, QString *error)
{
    const QString configurationPath = m_folder.filePath(QStringLiteral("system.conf"));
    QFile configuration(configurationPath);
    if (!configuration.open(QIODevice::WriteOnly)) {
        *error = configuration.errorString();
        return false;
    }
    QString rootPolicy;
    for (const QString &name : serviceNames)
        rootPolicy += QStringLiteral("    <allow own=\"%1\"/>\n    <allow send_destination=\"%1\"/>\n").arg(name);
    configuration.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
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
                            .arg(m_folder.filePath(QStringLiteral("system_bus_socket")), rootPolicy)
                            .toUtf8());
    configuration.close();

    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configurationPath,
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForReadyRead(10000)) {
        *error = QStringLiteral("dbus-daemon did not start: %1 %2")
                     .arg(m_daemon.errorString(), QString::fromUtf8(m_daemon.readAllStandardError()));
        return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return true;
}
