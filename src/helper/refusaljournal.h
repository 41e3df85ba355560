#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

// The journal lines of refused connections, a few a minute for each reason:
// anyone may connect to the socket, and a thousand connections must not make
// a thousand lines. The refusals past the first few of a minute are counted
// and said in one line when the minute is over.
class RefusalJournal : public QObject
{
    Q_OBJECT

public:
    explicit RefusalJournal(QObject *parent = nullptr);

    // Writes `line` unless `reason` (a few words, the same for every refusal
    // of its kind) has had its lines this minute.
    void note(const QString &reason, const QString &line);

private:
    void summarize();

    QHash<QString, int> m_unwritten; // by reason, this minute's refusals past its lines
    QHash<QString, int> m_written;
    QTimer m_minute;
};
