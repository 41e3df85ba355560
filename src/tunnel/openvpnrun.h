#pragma once

#include "helperprotocol.h"
#include "openvpnoutput.h"

#include <QObject>
#include <QPointer>
#include <QProcess>

class HelperConnection;
class OpenVpnProcesses;

// One OpenVPN run started by the tunnel controller: through the privileged
// helper when its socket answers (the helper runs OpenVPN as root for this
// user), else as the client's own child process. Either way the controller
// gets OpenVPN's output as whole lines and learns when the run has ended.
//
// It has no parent and deletes itself once the run has ended (or failed to
// start): OpenVPN outlives the controller, and a QProcess destroyed earlier
// would end it.
class OpenVpnRun : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QString ovpnPath;  // the profile as written for this run
        QString profile;   // its text, for the helper
        int verbosity = 1; // what the profile asks for, before the client's cap
        QString username;
        QString password;
    };

    // `killsBefore`: how many kills had been started when this run began; a
    // later kill may have ended it.
    OpenVpnRun(OpenVpnProcesses &processes, quint64 killsBefore);
    ~OpenVpnRun() override;

    void start(const Request &request);
    // Ends this run only (other OpenVPN processes are left alone); through
    // the helper, its block of traffic outside the tunnel goes with it unless
    // `after` keeps it.
    void end(HelperProtocol::AfterStop after = HelperProtocol::AfterStop::Unblock);

    const quint64 killsBefore;
    // OpenVPN reported the tunnel up.
    bool up = false;
    // The controller already ended this run and told its owner.
    bool handled = false;
    // The server changed OpenVPN's logging: no later line of this run is
    // shown or logged, since it may carry the connection's keys.
    bool withheld = false;

signals:
    void started();
    void failedToStart(const QString &problem);
    // One line of standard output (what the helper relays counts as such).
    void outputLine(const QString &line);
    void errorLine(const QString &line);
    // The helper makes OpenVPN restart at once, for `cause` (HelperProtocol::Cause).
    void recovering(const QString &cause);
    void ended();

private:
    void startThroughHelper();
    void startOwnProcess();
    void onHelperMessage(const QJsonObject &message);
    void finish();

    OpenVpnProcesses &m_processes;
    Request m_request;
    QPointer<HelperConnection> m_helper;
    QProcess *m_process = nullptr;
    bool m_finished = false;
    bool m_helperReady = false;
    // end() came before the run got going: it must not start any more.
    bool m_endRequested = false;
    OpenVpnOutput::LineJoiner m_outputLines;
    OpenVpnOutput::LineJoiner m_errorLines;
};
