/*
 * Runs a private message bus and a keyring process on it, with the keyring's entries in a file in
 * a temporary folder. The bus has to come first: it sets the session bus address that the keyring
 * process inherits. Stopping the keyring leaves both the bus and the file in place, so a later
 * start finds the same entries.
 */
#include "privatekeyring.h"

#include "busdaemon.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Anyone may own and call anything; no service directory, so that a keyring
// installed on the machine is never started on this bus.
constexpr char busConfiguration[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

// The keyring goes while its bus is still up, and both are waited for before the temporary folder
// is removed with the members.
PrivateKeyring::~PrivateKeyring()
{
    stop();
    m_bus.terminate();
    m_bus.waitForFinished();
}

bool PrivateKeyring::startBus(QString *error)
{
    const QString configuration = QString::fromLatin1(busConfiguration).arg(m_folder.filePath(QStringLiteral("bus")));
    const QString address = startBusDaemon(m_bus, m_folder.path(), configuration.toUtf8(), error);
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
        qunsetenv(desktop);
    return true;
}

bool PrivateKeyring::start(const QStringList &options, QString *error)
{
    stop();
    m_keyring.start(QStringLiteral(TAVRINVPN_SECRET_SERVICE_STANDIN),
                    QStringList{QStringLiteral("--state"), statePath()} + options);
    // Returning only after the "ready" line keeps a test from calling a keyring that is not there
    // yet.
    if (!m_keyring.waitForReadyRead(10000) || !m_keyring.readLine().startsWith("ready")) {
        *error = QStringLiteral("the keyring did not start: %1 %2")
                     .arg(m_keyring.errorString(), QString::fromUtf8(m_keyring.readAllStandardError()));
        stop();
        return false;
    }
    return true;
}

void PrivateKeyring::stop()
{
    if (m_keyring.state() == QProcess::NotRunning)
        return;
    m_keyring.terminate();
    m_keyring.waitForFinished();
    // Collects what this run wrote to its error output, so the record carries over to the next
    // start.
    calls();
}

QStringList PrivateKeyring::secrets() const
{
    // Reads the file rather than asking the keyring, so it also works while stopped. A missing or
    // unparsable file gives an empty list.
    QFile state(statePath());
    if (!state.open(QIODevice::ReadOnly))
        return {};
    QStringList secrets;
    for (const QJsonValue &item : QJsonDocument::fromJson(state.readAll()).object().value(QLatin1String("items")).toArray())
        secrets << item.toObject().value(QLatin1String("secret")).toString();
    return secrets;
}

void PrivateKeyring::clear()
{
    stop();
    QFile::remove(statePath());
}

QString PrivateKeyring::calls()
{
    // Reading drains the process's output, so each call adds only the new lines to the record.
    m_calls += QString::fromUtf8(m_keyring.readAllStandardError());
    return m_calls;
}
