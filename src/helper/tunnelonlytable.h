#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

// The helper's table (TunnelOnlyRules) as it is wished for and as it was
// last put in place. nft runs one call at a time, never holding up the event
// loop; a wish made while a call runs is taken up after it, only the newest
// of them. A call that failed is tried again (after 1 s, backing off to 5 s)
// until it succeeds or a new wish comes; the journal says the failure once,
// and again when a call has succeeded after it.
class TunnelOnlyTable : public QObject
{
    Q_OBJECT

public:
    // The devices let through, or nullopt for no table.
    using Table = std::optional<QStringList>;

    explicit TunnelOnlyTable(QObject *parent = nullptr);

    // Deletes a table that an earlier helper left, waiting for nft: at the
    // helper's start nothing waits for it. A failure is tried again as any.
    void removeLeftTable();
    // Wishes for `table`; returns the wish's number, the last one's when
    // `table` is the last wish.
    quint64 want(const Table &table);
    // Whether the last wish is known to be in place: no call runs for it,
    // none failed.
    bool isSettled() const { return !m_calling && m_inPlace.has_value() && *m_inPlace == m_wanted; }
    // Whether the table may be there: from the start of any call until a
    // removal has succeeded (a call that failed, or was killed, may have
    // been carried out).
    bool mayBePresent() const { return !m_inPlace || m_inPlace->has_value(); }

signals:
    // Wish `number`, and with it every earlier one, is in place.
    void applied(quint64 number);
    // The call for wish `number` (and every earlier one) failed; it is tried again.
    void failed(quint64 number, const QString &error);

private:
    // Calls nft for the last wish unless it is in place, a call runs, or the
    // wish failed and waits to be tried again.
    void next();
    void finish(const Table &table, quint64 number, const QString &error);

    Table m_wanted;
    quint64 m_wantedNumber = 0;
    std::optional<Table> m_inPlace; // nullopt: unknown
    bool m_calling = false;
    QTimer m_retry;
    quint64 m_failedNumber = 0; // the wish that the retry is for
    int m_failuresInARow = 0;
};
