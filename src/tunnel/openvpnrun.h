#pragma once

#include <QObject>
#include <QProcess>
#include <QStringDecoder>

// One OpenVPN process started by the tunnel controller: its output decoded
// chunk by chunk from the system's text encoding, and what the controller
// learned about it. It has no parent and deletes itself once its process has
// ended (or failed to start): OpenVPN outlives the controller, and a QProcess
// destroyed earlier would end it.
class OpenVpnRun : public QObject
{
    Q_OBJECT

public:
    // `killsBefore`: how many kills had been started when this run began; a
    // later kill may have ended it.
    explicit OpenVpnRun(quint64 killsBefore);

    QProcess process;
    const quint64 killsBefore;
    // OpenVPN reported the tunnel up.
    bool up = false;
    // The controller already ended this run and told its owner.
    bool handled = false;

signals:
    // One chunk as one read delivered it: neither joined nor split into lines.
    void standardOutput(const QString &chunk);
    void standardError(const QString &chunk);

private:
    QStringDecoder m_outputDecoder{QStringDecoder::System};
    QStringDecoder m_errorDecoder{QStringDecoder::System};
};
