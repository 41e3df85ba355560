#include "tunnelonlytable.h"

#include "tunnelonlyrules.h"

#include <QDebug>

#include <algorithm>

namespace {

// After 1 s, then 2 s, 4 s and every 5 s: a failure such as a full file
// table often passes within a moment, and one that lasts costs one small
// program every few seconds.
int retryDelayMs(int failuresInARow)
{
    return std::min(1000 << std::min(failuresInARow - 1, 3), 5000);
}

} // namespace

TunnelOnlyTable::TunnelOnlyTable(QObject *parent)
    : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &TunnelOnlyTable::next);
}

void TunnelOnlyTable::removeLeftTable()
{
    QString error;
    if (TunnelOnlyRules::remove(&error)) {
        m_inPlace = Table();
        return;
    }
    qWarning().noquote() << "cannot remove the rules an earlier helper may have left:" << error;
    m_inPlace.reset();
    m_failedNumber = m_wantedNumber;
    m_failuresInARow = 1;
    m_retry.start(retryDelayMs(m_failuresInARow));
}

quint64 TunnelOnlyTable::want(const Table &table)
{
    if (table != m_wanted) {
        m_wanted = table;
        ++m_wantedNumber;
    }
    next();
    return m_wantedNumber;
}

void TunnelOnlyTable::next()
{
    if (m_calling || isSettled() || (m_retry.isActive() && m_failedNumber == m_wantedNumber))
        return;
    m_retry.stop();
    m_calling = true;
    m_inPlace.reset();
    const Table table = m_wanted;
    const quint64 number = m_wantedNumber;
    TunnelOnlyRules::change(table ? TunnelOnlyRules::ruleset(*table) : TunnelOnlyRules::removal(), this,
                            [this, table, number](const QString &error) { finish(table, number, error); });
}

void TunnelOnlyTable::finish(const Table &table, quint64 number, const QString &error)
{
    m_calling = false;
    if (error.isEmpty()) {
        m_inPlace = table;
        if (m_failuresInARow > 0)
            qInfo().noquote() << "the rules for traffic outside the tunnel are up to date again after"
                              << m_failuresInARow << "failed update(s)";
        m_failuresInARow = 0;
        // Wishes made during the call that asked for this same table are
        // answered by it too: no call follows for them.
        emit applied(isSettled() ? m_wantedNumber : number);
    } else {
        if (m_failuresInARow++ == 0)
            qWarning().noquote() << "cannot update the rules for traffic outside the tunnel:" << error
                                 << "(tried again until it works)";
        m_failedNumber = number;
        m_retry.start(retryDelayMs(m_failuresInARow));
        emit failed(number, error);
    }
    next();
}
