#pragma once

#include <QObject>
#include <QSocketNotifier>

// Turns SIGTERM (systemd's stop) and SIGINT into a Qt signal on the event
// loop. The handlers only write a byte to a pipe; programs the helper starts
// get the default handling back when they execute.
class ShutdownSignal : public QObject
{
    Q_OBJECT

public:
    explicit ShutdownSignal(QObject *parent = nullptr);

signals:
    void received();

private:
    QSocketNotifier *m_notifier = nullptr;
};
