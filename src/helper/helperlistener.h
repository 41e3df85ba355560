#pragma once

#include "helperoptions.h"

#include <QLocalServer>
#include <QObject>

class OpenVpnRuns;

// The helper's socket: anyone may connect, and the kernel's word on who
// connected decides. Root and the members of the trusted group get a
// session; anyone else hears why not and is disconnected.
class HelperListener : public QObject
{
    Q_OBJECT

public:
    HelperListener(const HelperOptions &options, OpenVpnRuns &runs, QObject *parent = nullptr);
    ~HelperListener() override;

    // Listens on `path`, replacing a socket file an earlier helper left.
    bool listen(const QString &path, QString *error);
    // Takes no more connections and removes the socket file.
    void close();

private:
    void accept();
    QString refusalFor(uid_t uid) const;

    const HelperOptions m_options;
    OpenVpnRuns &m_runs;
    QLocalServer m_server;
};
