#include "remotelookup.h"

#include "journaltext.h"
#include "tunnel/ovpnremotes.h"

#include <QDebug>
#include <QHostInfo>
#include <QTimer>

#include <memory>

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

} // namespace

RemoteLookup::RemoteLookup(QObject *parent)
    : QObject(parent)
{
}

void RemoteLookup::resolve(const QString &profile, QObject *receiver, const Done &done)
{
    const QStringList names = OvpnRemotes::hostNames(profile);
    if (names.isEmpty()) {
        QTimer::singleShot(0, receiver, [profile, done] { done(profile, {}); });
        return;
    }
    struct Answers
    {
        qsizetype waiting = 0;
        QHash<QString, QString> addresses;
        QString problem;
    };
    auto answers = std::make_shared<Answers>();
    answers->waiting = names.size();
    for (const QString &name : names) {
        QHostInfo::lookupHost(name, receiver, [this, name, profile, done, answers](const QHostInfo &info) {
            QString address = preferredAddress(info.addresses());
            if (address.isEmpty())
                address = m_lastAddresses.value(name);
            if (address.isEmpty()) {
                answers->problem = QStringLiteral("The VPN server's name %1 could not be looked up: %2.")
                                       .arg(name, info.errorString());
            } else {
                qInfo().noquote() << "the VPN server" << journalText(name) << "is at" << address;
                m_lastAddresses.insert(name, address);
                answers->addresses.insert(name, address);
            }
            if (--answers->waiting > 0)
                return;
            if (answers->problem.isEmpty())
                done(OvpnRemotes::withAddresses(profile, answers->addresses), {});
            else
                done({}, answers->problem);
        });
    }
}
