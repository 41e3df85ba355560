#pragma once

#include <QObject>
#include <QString>

// Tells when the computer wakes from sleep: logind's PrepareForSleep(false)
// on the system bus (org.freedesktop.login1.Manager), which it sends on
// resume (and when a sleep it announced did not happen). Only the owner of
// logind's name is heard: anyone on the bus can send a signal of that name.
class SleepWatch : public QObject
{
    Q_OBJECT

public:
    explicit SleepWatch(QObject *parent = nullptr);

    // Listens on the system bus; false with `error` set when there is none.
    bool start(QString *error);

signals:
    void wokeUp();

private slots:
    void onPrepareForSleep(bool goingToSleep);
};
