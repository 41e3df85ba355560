#pragma once

#include "tunnelonlytable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <sys/types.h>
#include <vector>

class HelperRun;

// Whose tunnel is meant to be up, and the helper's nftables table
// (TunnelOnlyTable) that follows from it: while any user's tunnel is meant to
// be up, nothing leaves this computer outside the tunnels but OpenVPN's own
// connections, DHCP and IPv6 neighbour discovery. A user is blocked from an
// accepted start until that user's stop; OpenVPN restarting, or ending by
// itself, leaves the block. A block that no run of its user keeps expires
// when no start follows in time. The tunnel devices of every run are let
// through from the moment OpenVPN opens them until the run has ended.
class TrafficBlock : public QObject
{
    Q_OBJECT

public:
    // Empty once the block is in place, else nft's words.
    using Done = std::function<void(const QString &error)>;

    // A kept block expires `keptBlockSeconds` after expireUnlessStarted.
    explicit TrafficBlock(int keptBlockSeconds, QObject *parent = nullptr);

    // Deletes a table that an earlier helper left: after the helper's start
    // no tunnel is meant to be up, since every run ends with its helper.
    void removeLeftTable() { m_table.removeLeftTable(); }

    // Blocks `uid`'s traffic outside the tunnels, putting the table in place
    // (again), and cancels the expiry of `uid`'s kept block. `done` follows
    // from the event loop once the table is in place, or with nft's words
    // when it cannot be: then `uid` is blocked only if it was before.
    // Nothing follows when `receiver` has gone.
    void block(uid_t uid, QObject *receiver, const Done &done);
    // Lifts `uid`'s block; the table goes once nobody is blocked.
    void unblock(uid_t uid);
    bool isBlocked(uid_t uid) const { return m_blocked.contains(uid); }
    QList<uid_t> blockedUsers() const { return m_blocked.values(); }
    // `uid`'s block, if any, is lifted unless a block of `uid` (a start)
    // comes within the kept time.
    void expireUnlessStarted(uid_t uid);
    // A start of `uid` came: its block stays.
    void cancelExpiry(uid_t uid);
    // Lets the devices `run` opens through, until it has ended.
    void follow(HelperRun *run);
    // Lifts every block and takes the table away, also one that may be
    // there with nobody blocked (an update that failed); `ended` follows
    // once it is gone, or endLimitMs after this call when nft keeps failing.
    void end();

    // Long enough for a removal that failed once to be tried again a few
    // times; the unit's --remove-rules tries once more after the helper.
    static constexpr int endLimitMs = 10000;

signals:
    void ended();

private:
    struct Waiter
    {
        uid_t uid;
        quint64 wish; // the table's wish that holds the block
        bool newlyBlocked;
        QPointer<QObject> receiver;
        Done done;
    };

    // Wishes for the table as the blocks and devices are now.
    quint64 update();
    // Hands the waiters of wishes up to `wish` their outcome.
    void settle(quint64 wish, const QString &error);
    void endWhenGone();

    const int m_keptBlockMs;
    TunnelOnlyTable m_table;
    QSet<uid_t> m_blocked;
    std::map<HelperRun *, QString> m_devices; // the device each run opened last
    std::vector<Waiter> m_waiters;
    std::map<uid_t, QTimer *> m_expiries; // of kept blocks; children of this block
    bool m_ending = false;
    QTimer m_endLimit;
};
