/*
 * Holds one message until its timer or a caller clears it.
 */
#include "messagebar.h"

MessageBar::MessageBar(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MessageBar::clear);
}

void MessageBar::show(const QString &text, int durationMs)
{
    m_text = text;
    m_shown = true;
    // A restart drops the time left from an earlier message.
    m_timer.start(durationMs);
    emit changed();
}

void MessageBar::clear()
{
    m_timer.stop();
    if (!m_shown)
        return;
    // The text stays; only the flag falls.
    m_shown = false;
    emit changed();
}
