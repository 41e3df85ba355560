#pragma once

#include "gatewayprobe.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct TunnelEndpoint;

// Whether a tunnel that is up carries traffic. Every second it pings the
// tunnel's gateway through the tunnel's device and reads the device's count
// of received bytes (what OpenVPN wrote into it from the peer); when for
// silenceLimitMs nothing came in, not even a reply, it reports `silent`
// once. The pings keep an idle but healthy tunnel busy, so that idleness
// never looks like a dead tunnel; a gateway that has never answered a ping
// leaves nothing to tell the two apart, so until its first reply the check
// says nothing. Time asleep does not count (a monotonic clock).
class TunnelHealth : public QObject
{
    Q_OBJECT

public:
    static constexpr int probeIntervalMs = 1000;
    static constexpr int silenceLimitMs = 10 * 1000;

    explicit TunnelHealth(QObject *parent = nullptr);

    // Starts checking; false with `error` set when the tunnel cannot be
    // checked (no gateway named, no probe through the device).
    bool start(const TunnelEndpoint &endpoint, QString *error);

signals:
    void silent();

private:
    void check();

    QString m_device;
    GatewayProbe m_probe;
    QTimer m_timer;
    QElapsedTimer m_sinceTraffic;
    std::optional<quint64> m_received;
    bool m_gatewayAnswers = false;
};
