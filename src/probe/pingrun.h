#pragma once

#include "pingoutput.h"

#include <QObject>
#include <QProcess>

// One run of the system ping program for one address: 2 echo requests, 2 s
// time-out each, TTL 255, IPv4 only. Events arrive as the program prints its
// lines; `finished` follows the last one.
class PingRun : public QObject
{
    Q_OBJECT
public:
    // `program`: the ping program to run ("ping" from the search path, or a
    // stand-in that prints the same lines).
    PingRun(const QString &program, const QString &address, QObject *parent = nullptr);
    ~PingRun() override;

    // The program's arguments for one address.
    static QStringList arguments(const QString &address);

    void start();
    // Ends the program; no event and no `finished` come after this.
    void stop();

signals:
    void event(const PingEvent &event);
    // The program has ended (or could not be started, then without any event).
    void finished();

private:
    void readLines(QProcess::ProcessChannel channel, bool toEnd);
    void deliver(const std::optional<PingEvent> &event);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);

    QString m_program;
    QString m_address;
    QProcess m_process;
    bool m_summarised = false;
    bool m_stopped = false;
};
