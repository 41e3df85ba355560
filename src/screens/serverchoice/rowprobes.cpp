/*
 * Queues and limits the pings for list rows. A first drawing queues an idle row, a zero-delay
 * timer starts the queue, and each answer frees a place, stores the class, emits `measured` and
 * starts the next row. A row's key is in `m_waiting` exactly while its state is Waiting.
 */
#include "rowprobes.h"

#include "probe/latencyprobe.h"

#include <QTimer>

RowProbes::RowProbes(const LatencyProbe &probe, QObject *parent)
    : QObject(parent)
    , m_probe(probe)
{
}

void RowProbes::shown(const QString &key, const QString &address)
{
    Row &row = m_rows[key];
    ++row.drawings;
    if (row.state != State::Idle)
        return;
    row.state = State::Waiting;
    row.address = address;
    m_waiting.append(key);
    scheduleStart();
}

void RowProbes::hidden(const QString &key)
{
    const auto found = m_rows.find(key);
    if (found == m_rows.end() || found->drawings == 0)
        return;
    // A probe that is already measuring is left to finish, and its result is kept for the next
    // drawing.
    if (--found->drawings == 0 && found->state == State::Waiting) {
        found->state = State::Idle;
        m_waiting.removeOne(key);
    }
}

std::optional<QString> RowProbes::quality(const QString &key) const
{
    const auto found = m_rows.constFind(key);
    return found == m_rows.constEnd() ? std::nullopt : found->quality;
}

void RowProbes::scheduleStart()
{
    if (m_startScheduled)
        return;
    m_startScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_startScheduled = false;
        startWaiting();
    });
}

void RowProbes::startWaiting()
{
    while (m_running < maxRunning && !m_waiting.isEmpty()) {
        const QString key = m_waiting.takeFirst();
        Row &row = m_rows[key];
        row.state = State::Measuring;
        // A record without an address has nothing to ping: no time, at once.
        if (row.address.isEmpty()) {
            finish(key, QString());
            continue;
        }
        ++m_running;
        m_probe.qualityProbe(row.address, this, [this, key](const QString &quality) {
            --m_running;
            finish(key, quality);
            startWaiting();
        });
    }
}

void RowProbes::finish(const QString &key, const QString &quality)
{
    Row &row = m_rows[key];
    row.state = State::Idle;
    row.quality = quality;
    // `row` must not be used after the emit: a slot that adds a key can rehash `m_rows` and leave
    // the reference dangling.
    emit measured(key);
}
