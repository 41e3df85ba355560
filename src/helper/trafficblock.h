#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <sys/types.h>

class HelperRun;

// Whose tunnel is meant to be up, and the helper's nftables table
// (TunnelOnlyRules) that follows from it: while any user's tunnel is meant to
// be up, nothing leaves this computer outside the tunnels but OpenVPN's own
// connections, DHCP and IPv6 neighbour discovery. A user is blocked from an
// accepted start until that user's stop; OpenVPN restarting, or ending by
// itself, leaves the block. The tunnel devices of every run are let through
// from the moment OpenVPN opens them until the run has ended.
class TrafficBlock : public QObject
{
    Q_OBJECT

public:
    explicit TrafficBlock(QObject *parent = nullptr);

    // Blocks `uid`'s traffic outside the tunnels, putting the table in place
    // (again). False with nft's words in `error` when it cannot be put in
    // place: then nothing changed.
    bool block(uid_t uid, QString *error);
    // Lifts `uid`'s block; the table goes once nobody is blocked.
    void unblock(uid_t uid);
    // Lifts every block: the table goes.
    void unblockAll();
    bool isBlocked(uid_t uid) const { return m_blocked.contains(uid); }
    // Lets the devices `run` opens through, until it has ended.
    void follow(HelperRun *run);

    // Deletes a table that an earlier helper left: after the helper's start
    // no tunnel is meant to be up, since every run ends with its helper.
    static void removeLeftTable();

private:
    void update();

    QSet<uid_t> m_blocked;
    std::map<HelperRun *, QString> m_devices; // the device each run opened last
};
