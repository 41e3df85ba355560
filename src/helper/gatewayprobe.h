#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Pings one IPv4 address through one device: ICMP echo requests on a raw
// socket bound to the device, so that they go through the tunnel and no
// other way whatever the routes say, and the replies that come back on it.
// Each probe has an identifier of its own, so that probes of other tunnels
// never count as its replies.
class GatewayProbe : public QObject
{
    Q_OBJECT

public:
    explicit GatewayProbe(QObject *parent = nullptr);
    ~GatewayProbe() override;

    // False with `error` set when the socket cannot be made or bound.
    bool open(const QString &device, const QHostAddress &gateway, QString *error);
    // Sends one echo request.
    void ping();

signals:
    // An echo reply of the gateway to one of this probe's requests.
    void answered();

private:
    void readReplies();

    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
    quint32 m_gateway = 0; // host order
    quint16 m_identifier = 0;
    quint16 m_sequence = 0;
};
