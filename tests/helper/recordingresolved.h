#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

// The stand-in for systemd-resolved (resolved-standin) on a test's own system
// bus, and every call it recorded, one JSON object a call.
class RecordingResolved
{
public:
    ~RecordingResolved(); // ends the stand-in

    // Starts it on the bus at `busAddress` and waits until it owns resolved's name.
    bool start(const QString &busAddress, QString *error);
    // Ends it, as if systemd-resolved were stopped.
    bool stop();
    // The calls recorded since the last take, in order.
    QList<QJsonObject> takeCalls();

private:
    QProcess m_process;
};
