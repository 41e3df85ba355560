#pragma once

#include <QHash>
#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <sys/types.h>

// Host name lookups with the system's resolver (getaddrinfo, through
// QHostInfo::fromName), each user's lined up on its own: at most
// lookupsPerUser of one user run at once, the rest wait in order, and a
// user's lookups never wait for another user's.
//
// They run on threads of this object's own, not in Qt's pool for
// QHostInfo::lookupHost: that pool's 20 threads are the whole helper's, and
// a lookup it has begun can only be told to drop its answer, after which
// nobody learns when its thread is free again. Here the threads are as many
// as the lookups running, at most lookupsPerUser for each user with lookups.
class HostLookups : public QObject
{
public:
    // One user's lookups at once: a handful, so that a profile's names are
    // asked side by side, and a user whose resolver never answers holds no
    // more threads than that.
    static constexpr int lookupsPerUser = 4;

    using Answer = std::function<void(const QHostInfo &info)>;

    explicit HostLookups(QObject *parent = nullptr);
    // Waits for the lookups still inside the resolver (its time-out at most).
    ~HostLookups() override;

    // Looks `name` up for `uid` as soon as fewer than lookupsPerUser of
    // `uid`'s run, and hands `answer` the outcome from the event loop,
    // unless cancel(owner) came first.
    void lookUp(uid_t uid, const QString &name, const QObject *owner, const Answer &answer);
    // Drops every lookup of `owner`: a waiting one never runs; one already
    // inside getaddrinfo cannot be stopped, so its answer is dropped and it
    // counts among its user's running lookups until it returns, which keeps
    // that user's threads within lookupsPerUser.
    void cancel(const QObject *owner);

private:
    struct Lookup
    {
        quint64 id = 0;
        uid_t uid = 0;
        QString name;
        const QObject *owner = nullptr; // nullptr once cancelled
        Answer answer;
    };
    struct UserLookups
    {
        QList<Lookup> waiting;
        int running = 0;
    };

    void runWaiting(uid_t uid);
    void returned(quint64 id, const QHostInfo &info);

    QThreadPool m_threads;
    QHash<uid_t, UserLookups> m_users; // users with lookups waiting or running
    QHash<quint64, Lookup> m_running;
    quint64 m_lastId = 0;
};
