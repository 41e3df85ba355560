/*
 * Turns two pieces of state, the set of blocked users and the device each run opened last, into
 * one wish for the nftables table whenever either changes. block() stores a waiter under the
 * number of its wish, and the table's applied and failed signals lead to settle(), which answers
 * the waiters up to that number. Single-shot timers lift kept blocks through unblock(), and end()
 * waits for the table to go or for its time limit.
 */
#include "trafficblock.h"

#include "helperrun.h"

#include <QDebug>

namespace {

// The order follows the map's keys, so unchanged devices give an equal list and the table sees no
// new wish.
QStringList devicesOf(const std::map<HelperRun *, QString> &devices)
{
    QStringList names;
    for (const auto &[run, device] : devices) {
        if (!names.contains(device))
            names.append(device);
    }
    return names;
}

} // namespace

TrafficBlock::TrafficBlock(int keptBlockSeconds, QObject *parent)
    : QObject(parent)
    , m_keptBlockMs(keptBlockSeconds * 1000)
{
    connect(&m_table, &TunnelOnlyTable::applied, this, [this](quint64 wish) {
        settle(wish, {});
        endWhenGone();
    });
    connect(&m_table, &TunnelOnlyTable::failed, this, &TrafficBlock::settle);
    m_endLimit.setSingleShot(true);
    connect(&m_endLimit, &QTimer::timeout, this, [this] {
        qWarning().noquote() << "ending with the rules for traffic outside the tunnel possibly still in place "
                                "(the unit's --remove-rules tries again)";
        emit ended();
    });
}

void TrafficBlock::block(uid_t uid, QObject *receiver, const Done &done)
{
    cancelExpiry(uid);
    const bool newlyBlocked = !m_blocked.contains(uid);
    m_blocked.insert(uid);
    m_waiters.push_back({uid, update(), newlyBlocked, receiver, done});
    // A table already as wished brings no applied signal, so the answer is queued here. A second
    // user blocked beside a first one is such a case: the table holds devices, not users, and the
    // wish keeps its number.
    if (m_table.isSettled())
        QTimer::singleShot(0, this, [this, wish = m_waiters.back().wish] { settle(wish, {}); });
}

void TrafficBlock::unblock(uid_t uid)
{
    cancelExpiry(uid);
    if (!m_blocked.remove(uid))
        return;
    qInfo().noquote() << "traffic outside the tunnel is no longer blocked for uid" << uid;
    update();
}

void TrafficBlock::expireUnlessStarted(uid_t uid)
{
    if (!m_blocked.contains(uid) || m_expiries.count(uid) > 0)
        return;
    auto *expiry = new QTimer(this);
    expiry->setSingleShot(true);
    connect(expiry, &QTimer::timeout, this, [this, uid] {
        qInfo().noquote() << "the block kept for uid" << uid << "expired: no start followed within"
                          << m_keptBlockMs / 1000 << "s";
        unblock(uid);
    });
    expiry->start(m_keptBlockMs);
    m_expiries[uid] = expiry;
}

void TrafficBlock::cancelExpiry(uid_t uid)
{
    if (auto expiry = m_expiries.find(uid); expiry != m_expiries.end()) {
        expiry->second->deleteLater(); // possibly from its own timeout
        m_expiries.erase(expiry);
    }
}

void TrafficBlock::follow(HelperRun *run)
{
    connect(run, &HelperRun::deviceOpened, this, [this, run](const QString &device) {
        m_devices[run] = device;
        update();
    });
    connect(run, &HelperRun::ended, this, [this, run] {
        if (m_devices.erase(run) > 0)
            update();
    });
}

void TrafficBlock::end()
{
    m_ending = true;
    // blockedUsers() returns a copy, so unblock() may shrink the set during the loop.
    for (const uid_t uid : blockedUsers())
        unblock(uid);
    m_endLimit.start(endLimitMs);
    // The table may be there with nobody blocked: an update failed.
    update();
    endWhenGone();
}

quint64 TrafficBlock::update()
{
    // Nobody blocked gives nullopt, which removes the table; a blocked user with no open device
    // gives an empty list, which keeps it.
    return m_table.want(m_blocked.isEmpty() ? TunnelOnlyTable::Table() : TunnelOnlyTable::Table(devicesOf(m_devices)));
}

void TrafficBlock::settle(quint64 wish, const QString &error)
{
    // Waiters leave m_waiters before any callback runs, since a callback may call block() and add
    // to it. Wish numbers only rise: an outcome for 5 answers 4 and 5 and leaves 6.
    std::vector<Waiter> settled;
    for (auto waiter = m_waiters.begin(); waiter != m_waiters.end();) {
        if (waiter->wish <= wish) {
            settled.push_back(std::move(*waiter));
            waiter = m_waiters.erase(waiter);
        } else {
            ++waiter;
        }
    }
    bool changed = false;
    for (const Waiter &waiter : settled) {
        const bool stillWaited = std::any_of(m_waiters.cbegin(), m_waiters.cend(),
                                             [&](const Waiter &other) { return other.uid == waiter.uid; });
        // remove() stands first so that it runs even when `changed` is already true.
        if (!error.isEmpty() && waiter.newlyBlocked && !stillWaited)
            changed = m_blocked.remove(waiter.uid) || changed; // then nothing changed for it
        else if (error.isEmpty() && waiter.newlyBlocked && m_blocked.contains(waiter.uid))
            qInfo().noquote() << "traffic outside the tunnel is blocked for uid" << waiter.uid;
    }
    if (changed)
        update();
    for (const Waiter &waiter : settled) {
        if (waiter.receiver)
            waiter.done(error);
    }
}

void TrafficBlock::endWhenGone()
{
    // The running limit timer also marks that `ended` is still due, so it is emitted once.
    if (m_ending && m_endLimit.isActive() && m_table.isSettled() && !m_table.mayBePresent()) {
        m_endLimit.stop();
        emit ended();
    }
}
