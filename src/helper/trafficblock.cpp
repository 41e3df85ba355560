#include "trafficblock.h"

#include "helperrun.h"
#include "tunnelonlyrules.h"

#include <QDebug>

namespace {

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

TrafficBlock::TrafficBlock(QObject *parent)
    : QObject(parent)
{
}

bool TrafficBlock::block(uid_t uid, QString *error)
{
    if (!TunnelOnlyRules::apply(devicesOf(m_devices), error))
        return false;
    if (!m_blocked.contains(uid))
        qInfo().noquote() << "traffic outside the tunnel is blocked for uid" << uid;
    m_blocked.insert(uid);
    return true;
}

void TrafficBlock::unblock(uid_t uid)
{
    if (!m_blocked.remove(uid))
        return;
    qInfo().noquote() << "traffic outside the tunnel is no longer blocked for uid" << uid;
    if (m_blocked.isEmpty())
        update();
}

void TrafficBlock::unblockAll()
{
    if (m_blocked.isEmpty())
        return;
    m_blocked.clear();
    update();
}

void TrafficBlock::follow(HelperRun *run)
{
    connect(run, &HelperRun::deviceOpened, this, [this, run](const QString &device) {
        QString &known = m_devices[run];
        if (known == device)
            return;
        known = device;
        if (!m_blocked.isEmpty())
            update();
    });
    connect(run, &HelperRun::ended, this, [this, run] {
        if (m_devices.erase(run) > 0 && !m_blocked.isEmpty())
            update();
    });
}

void TrafficBlock::removeLeftTable()
{
    QString error;
    if (!TunnelOnlyRules::remove(&error))
        qWarning().noquote() << "cannot remove the rules an earlier helper may have left:" << error;
}

// The table as the blocks and devices are now; a failure is said on the
// console (the table then stays as it was).
void TrafficBlock::update()
{
    QString error;
    const bool done = m_blocked.isEmpty() ? TunnelOnlyRules::remove(&error)
                                          : TunnelOnlyRules::apply(devicesOf(m_devices), &error);
    if (!done)
        qWarning().noquote() << "cannot update the rules for traffic outside the tunnel:" << error;
}
