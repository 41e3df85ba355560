/*
 * Judges a tunnel by two signs of life, ping replies and a changing count of received bytes, which
 * both restart one silence clock. start() opens the probe and takes the first count before the
 * timer begins; each check() then compares counts, tests the clock and pings again.
 */
#include "tunnelhealth.h"

#include "tunnelendpoint.h"

#include <QFile>

namespace {

// The bytes the device has received, from the kernel's device table of this
// process's own network (/proc/self/net/dev, which the unit's ProcSubset=pid
// leaves visible where /proc/net is hidden: "  tun0: <received bytes> ...");
// nullopt when the device is not there.
std::optional<quint64> receivedBytes(const QString &device)
{
    QFile table(QStringLiteral("/proc/self/net/dev"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wanted = device.toLocal8Bit();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The whole name is compared, so tun1 does not match the line of tun10.
        if (colon < 0 || line.first(colon).trimmed() != wanted)
            continue;
        bool isNumber = false;
        // For "tun0: 5120 40 ..." the first field after the colon, 5120, is the result.
        const quint64 bytes = line.sliced(colon + 1).simplified().split(' ').value(0).toULongLong(&isNumber);
        return isNumber ? std::optional(bytes) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

TunnelHealth::TunnelHealth(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(probeIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TunnelHealth::check);
    connect(&m_probe, &GatewayProbe::answered, this, [this] {
        m_gatewayAnswers = true;
        m_sinceTraffic.start();
    });
}

bool TunnelHealth::start(const TunnelEndpoint &endpoint, QString *error)
{
    if (endpoint.gateway.isNull()) {
        *error = QStringLiteral("OpenVPN named no IPv4 gateway inside the tunnel");
        return false;
    }
    if (!m_probe.open(endpoint.device, endpoint.gateway, error))
        return false;
    m_device = endpoint.device;
    m_received = receivedBytes(m_device);
    m_sinceTraffic.start();
    m_timer.start();
    m_probe.ping();
    return true;
}

void TunnelHealth::check()
{
    const std::optional<quint64> received = receivedBytes(m_device);
    // A lower count is a change too; a count missing on either side leaves the clock running.
    if (received && m_received && *received != *m_received)
        m_sinceTraffic.start();
    m_received = received;
    // The timer stops before the signal, so silence is reported once per start().
    if (m_gatewayAnswers && m_sinceTraffic.elapsed() >= silenceLimitMs) {
        m_timer.stop();
        emit silent();
        return;
    }
    m_probe.ping();
}
