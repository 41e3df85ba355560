#pragma once

#include <QJsonObject>
#include <QList>
#include <QLocalSocket>
#include <QMetaType>
#include <QSet>

#include <functional>
#include <optional>
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

// Who a test connection claims to be: the kernel records these credentials
// when the connection is made, and the helper reads them from it.
struct Caller
{
    uid_t uid = 0;
    gid_t gid = 0;
    QList<gid_t> supplementaryGroups;
};
Q_DECLARE_METATYPE(Caller)

// Takes the caller's credentials (groups first, while still root) and gives
// them back when it goes.
class AssumedCaller
{
public:
    explicit AssumedCaller(const Caller &caller)
    {
        m_valid = ::setgroups(size_t(caller.supplementaryGroups.size()), caller.supplementaryGroups.data()) == 0
                  && ::setegid(caller.gid) == 0 && ::seteuid(caller.uid) == 0;
    }
    ~AssumedCaller()
    {
        if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(0, nullptr) != 0)
            qFatal("cannot become root again");
    }
    bool isValid() const { return m_valid; }

private:
    bool m_valid = false;
};

// One connection to the helper, made as `caller`: the test process (root)
// takes the caller's groups and user ids for the moment of connect() and
// goes back to root at once.
class HelperClient
{
public:
    // Connects and waits for the helper's first message (hello or refused).
    bool connectAs(const QString &socketPath, const Caller &caller);
    // Connects without waiting for the helper's first message, which a
    // helper that does not accept the connection yet never sends.
    bool openAs(const QString &socketPath, const Caller &caller);

    void send(const QJsonObject &message);
    void sendRaw(const QByteArray &bytes);
    // The first message of `type` not handed out before, waiting for it
    // when there is none yet; nullopt when none comes in time or the
    // connection closes first.
    std::optional<QJsonObject> waitFor(const QString &type, int timeoutMs = 5000);
    // The first message of `type` whose `key` holds `value`, likewise.
    std::optional<QJsonObject> waitFor(const QString &type, const QString &key, const QJsonValue &value,
                                       int timeoutMs = 5000);
    // The first output line of `run` whose message (after OpenVPN's time
    // stamp) starts with `text`, likewise. The end of a line may be the
    // server's words, so a marker there counts for nothing.
    std::optional<QJsonObject> waitForOutput(int run, const QString &text, int timeoutMs = 5000);
    bool waitForClosed(int timeoutMs = 5000);
    void close() { m_socket.disconnectFromServer(); }

    // Every message received so far, in order.
    const QList<QJsonObject> &received() const { return m_received; }
    // The `line` of every output message of `run` received so far.
    QStringList outputLines(int run) const;

    // Sends a start and waits for its `started`; the run's number, or 0.
    int startRun(const QJsonObject &startRequest);
    // Sends a start and waits until OpenVPN says the tunnel is up; the run's
    // number, or 0 (with OpenVPN's words as a warning).
    int startTunnel(const QJsonObject &startRequest);
    // The tun device the run's OpenVPN opened, as its output names it.
    QString tunDevice(int run) const;

private:
    std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject &)> &wanted, int timeoutMs);
    void readMessages();

    QLocalSocket m_socket;
    QList<QJsonObject> m_received;
    QSet<qsizetype> m_handedOut; // indexes of received() that waitFor returned
};
