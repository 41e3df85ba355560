#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

// Tells when the way out of this computer may have changed: the kernel's
// route messages (netlink, RTM_NEWROUTE and RTM_DELROUTE) about a default
// route of the main table outside tun and tap devices (DefaultRoutes) start
// a wait of settleMs that each further one starts again, so that the churn
// of one change (a link going away and another taking over, a DHCP renewal
// that takes a route off and puts it back) makes one `settled`. Whether the
// routes really differ is for the listener to read then.
class DefaultRouteWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int settleMs = 1000;

    explicit DefaultRouteWatch(QObject *parent = nullptr);
    ~DefaultRouteWatch() override;

    // Listens to the kernel's route messages; false with `error` set when it cannot.
    bool start(QString *error);

signals:
    void settled();

private:
    void readMessages();

    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_settle;
};
