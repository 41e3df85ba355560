/*
 * Runs blocking lookups on pool threads and brings each outcome back through the event loop. A
 * thread gets only the lookup's id and name; the rest stays in m_running, where returned finds it
 * by id, frees the user's slot and lets the next one start.
 */
#include "hostlookups.h"

#include <limits>

HostLookups::HostLookups(QObject *parent)
    : QObject(parent)
{
    // Bounded by lookupsPerUser for each user instead.
    m_threads.setMaxThreadCount(std::numeric_limits<int>::max());
}

HostLookups::~HostLookups()
{
    // Before the object goes: a thread that returns posts its answer to it.
    m_threads.waitForDone();
}

void HostLookups::lookUp(uid_t uid, const QString &name, const QObject *owner, const Answer &answer)
{
    m_users[uid].waiting.append({++m_lastId, uid, name, owner, answer});
    runWaiting(uid);
}

void HostLookups::cancel(const QObject *owner)
{
    for (auto user = m_users.begin(); user != m_users.end();) {
        user->waiting.removeIf([owner](const Lookup &lookup) { return lookup.owner == owner; });
        if (user->waiting.isEmpty() && user->running == 0)
            user = m_users.erase(user);
        else
            ++user;
    }
    // The entry stays, so that returned still finds its uid and can lower that user's count.
    for (Lookup &lookup : m_running) {
        if (lookup.owner == owner) {
            lookup.owner = nullptr;
            lookup.answer = nullptr;
        }
    }
}

void HostLookups::runWaiting(uid_t uid)
{
    UserLookups &user = m_users[uid];
    while (user.running < lookupsPerUser && !user.waiting.isEmpty()) {
        const Lookup lookup = user.waiting.takeFirst();
        ++user.running;
        m_running.insert(lookup.id, lookup);
        m_threads.start([this, id = lookup.id, name = lookup.name] {
            const QHostInfo info = QHostInfo::fromName(name);
            QMetaObject::invokeMethod(this, [this, id, info] { returned(id, info); }, Qt::QueuedConnection);
        });
    }
    // Also removes the empty entry that m_users[uid] makes above when an answer has just cancelled
    // the user's last lookups.
    if (user.waiting.isEmpty() && user.running == 0)
        m_users.remove(uid);
}

void HostLookups::returned(quint64 id, const QHostInfo &info)
{
    // Out of m_running and off the count before the answer runs, so that the answer may itself
    // call lookUp or cancel.
    const Lookup lookup = m_running.take(id);
    --m_users[lookup.uid].running;
    if (lookup.answer)
        lookup.answer(info);
    runWaiting(lookup.uid);
}
