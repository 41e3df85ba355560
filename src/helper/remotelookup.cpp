#include "remotelookup.h"

#include "journaltext.h"
#include "tunnel/ovpnremotes.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {

// The first IPv4 address, which every profile's protocol reaches ("udp4"
// among them), else the first IPv6 address.
QString preferredAddress(const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    return addresses.isEmpty() ? QString() : addresses.first().toString();
}

// A name as the profile wrote it, for a sentence the user reads: at most
// 60 characters of it, each byte of its UTF-8 but a host name's letters,
// digits, '.', '-' and '_' written as \xNN.
QString shownName(const QString &name)
{
    constexpr qsizetype longest = 60;
    QByteArray shown;
    for (const char byte : name.left(longest).toUtf8()) {
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                           || byte == '.' || byte == '-' || byte == '_';
        shown += plain ? QByteArray(1, byte) : "\\x" + QByteArray::number(quint8(byte), 16).rightJustified(2, '0');
    }
    if (name.size() > longest)
        shown += "...";
    return QString::fromLatin1(shown);
}

// "a.example", "a.example, b.example and c.example", or the first three and
// how many more.
QString shownNames(const QStringList &names)
{
    constexpr qsizetype shownAtMost = 3;
    QStringList shown;
    for (const QString &name : names.first(std::min(names.size(), shownAtMost)))
        shown.append(shownName(name));
    if (names.size() > shownAtMost)
        return QStringLiteral("%1 and %2 more").arg(shown.join(QStringLiteral(", "))).arg(names.size() - shownAtMost);
    const QString last = shown.takeLast();
    return shown.isEmpty() ? last : QStringLiteral("%1 and %2").arg(shown.join(QStringLiteral(", ")), last);
}

} // namespace

// The lookups of one start: the names still waiting for their answers and
// the addresses found so far. It owns the start's deadline.
class RemoteLookup::Start : public QObject
{
public:
    Start(const QString &profile, const QStringList &names, QObject *receiver, const Done &done, QObject *parent)
        : QObject(parent)
        , profile(profile)
        , waiting(names)
        , receiver(receiver)
        , done(done)
    {
    }

    const QString profile;
    QStringList waiting; // in the profile's order
    QHash<QString, QString> addresses;
    QObject *const receiver;
    const Done done;
    QTimer deadline;
};

RemoteLookup::RemoteLookup(std::chrono::seconds deadline, QObject *parent)
    : QObject(parent)
    , m_deadline(deadline)
{
}

void RemoteLookup::resolve(uid_t uid, const QString &profile, QObject *receiver, const Done &done)
{
    const QStringList names = OvpnRemotes::hostNames(profile);
    if (names.isEmpty()) {
        QTimer::singleShot(0, receiver, [profile, done] { done(profile, {}); });
        return;
    }
    auto *start = new Start(profile, names, receiver, done, this);
    m_starts.insert(receiver, start);
    connect(receiver, &QObject::destroyed, start, [this, receiver] { cancel(receiver); });
    start->deadline.setSingleShot(true);
    connect(&start->deadline, &QTimer::timeout, start, [this, start] { deadlinePassed(start); });
    start->deadline.start(m_deadline);
    for (const QString &name : names)
        m_hosts.lookUp(uid, name, start, [this, start, name](const QHostInfo &info) { answered(start, name, info); });
}

void RemoteLookup::cancel(const QObject *receiver)
{
    if (Start *start = m_starts.take(receiver)) {
        start->deadline.stop();
        m_hosts.cancel(start);
        start->deleteLater();
    }
}

void RemoteLookup::answered(Start *start, const QString &name, const QHostInfo &info)
{
    QString address = preferredAddress(info.addresses());
    if (address.isEmpty())
        address = m_lastAddresses.value(name);
    if (address.isEmpty()) {
        finish(start, {},
               QStringLiteral("The VPN server's name %1 could not be looked up: %2.").arg(shownName(name), info.errorString()));
        return;
    }
    qInfo().noquote() << "the VPN server" << journalText(name) << "is at" << address;
    m_lastAddresses.insert(name, address);
    start->addresses.insert(name, address);
    start->waiting.removeOne(name);
    if (start->waiting.isEmpty())
        finish(start, OvpnRemotes::withAddresses(start->profile, start->addresses), {});
}

// A name not answered in time has failed: it takes its last address, if it has one.
void RemoteLookup::deadlinePassed(Start *start)
{
    QStringList unanswered;
    for (const QString &name : std::as_const(start->waiting)) {
        if (const QString address = m_lastAddresses.value(name); !address.isEmpty())
            start->addresses.insert(name, address);
        else
            unanswered.append(name);
    }
    if (unanswered.isEmpty()) {
        finish(start, OvpnRemotes::withAddresses(start->profile, start->addresses), {});
        return;
    }
    const QString names = unanswered.size() == 1 ? QStringLiteral("name") : QStringLiteral("names");
    finish(start, {},
           QStringLiteral("The VPN server's %1 %2 could not be looked up within %3 %4.")
               .arg(names, shownNames(unanswered))
               .arg(m_deadline.count())
               .arg(m_deadline.count() == 1 ? QStringLiteral("second") : QStringLiteral("seconds")));
}

void RemoteLookup::finish(Start *start, const QString &profile, const QString &refusal)
{
    const Done done = start->done;
    cancel(start->receiver);
    done(profile, refusal);
}
