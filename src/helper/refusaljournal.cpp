/*
 * Thins refusal lines per reason in windows of a minute: note() writes or counts a refusal, and
 * summarize() reports the counts and empties both tables.
 */
#include "refusaljournal.h"

#include <QDebug>

namespace {

constexpr int linesPerMinute = 3;
constexpr int minuteMs = 60 * 1000;

} // namespace

RefusalJournal::RefusalJournal(QObject *parent)
    : QObject(parent)
{
    m_minute.setSingleShot(true);
    m_minute.setInterval(minuteMs);
    connect(&m_minute, &QTimer::timeout, this, &RefusalJournal::summarize);
}

void RefusalJournal::note(const QString &reason, const QString &line)
{
    // Not restarted while it runs, so steady refusals cannot put off the summary.
    if (!m_minute.isActive())
        m_minute.start();
    int &written = m_written[reason];
    // Of five refusals for one reason, three are written and two counted.
    if (written < linesPerMinute) {
        ++written;
        qInfo().noquote() << line;
    } else {
        ++m_unwritten[reason];
    }
}

void RefusalJournal::summarize()
{
    for (auto unwritten = m_unwritten.cbegin(); unwritten != m_unwritten.cend(); ++unwritten)
        qInfo().noquote() << unwritten.value() << "more connections refused in the last minute:" << unwritten.key();
    m_unwritten.clear();
    m_written.clear();
}
