// Reading the service's due date, and the days left until it.
#include "screens/settings/duedate.h"

#include <QLocale>
#include <QtTest>

#include <optional>

using OptionalDate = std::optional<QDate>;
Q_DECLARE_METATYPE(OptionalDate)

class DueDateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheFirstFormThatFits_data();
    void readsTheFirstFormThatFits();
    void countsWholeDaysFromLocalMidnight_data();
    void countsWholeDaysFromLocalMidnight();
};

// Month and day names stay English under another language.
void DueDateTest::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void DueDateTest::readsTheFirstFormThatFits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalDate>("date");

    const OptionalDate march5 = QDate(2025, 3, 5);
    const OptionalDate none;
    // One example per form, in their order.
    QTest::newRow("yyyy-MM-dd") << "2025-03-05" << march5;
    QTest::newRow("MM/dd/yyyy") << "03/05/2025" << march5;
    QTest::newRow("dd-MM-yyyy") << "05-03-2025" << march5;
    QTest::newRow("MMMM dd, yyyy") << "March 05, 2025" << march5;
    QTest::newRow("MMM dd, yyyy") << "Mar 05, 2025" << march5;
    QTest::newRow("dd MMM yyyy") << "05 Mar 2025" << march5;
    QTest::newRow("yyyy/MM/dd") << "2025/03/05" << march5;
    QTest::newRow("dd/MM/yyyy") << "13/05/2025" << OptionalDate(QDate(2025, 5, 13));
    QTest::newRow("E, dd MMM yyyy HH:mm:ss Z") << "Wed, 05 Mar 2025 13:04:05 +0000" << march5;

    // Month first wins while both orders fit; day first only past the 12th.
    QTest::newRow("ambiguous, month first") << "04/05/2025" << OptionalDate(QDate(2025, 4, 5));
    QTest::newRow("day above 12, day first") << "25/12/2025" << OptionalDate(QDate(2025, 12, 25));
    QTest::newRow("neither order") << "13/13/2025" << none;

    // Numeric fields take one or two digits, as Unicode patterns read them.
    QTest::newRow("one-digit month and day") << "3/5/2025" << march5;
    QTest::newRow("one-digit day with a name") << "March 5, 2025" << march5;
    QTest::newRow("three-digit day") << "2025-03-005" << none;
    QTest::newRow("two-digit year") << "03/05/25" << none;
    QTest::newRow("signed year") << "-2025-03-05" << none;

    // Names: English, any case, full for MMMM and short for MMM.
    QTest::newRow("month name in capitals") << "MAR 05, 2025" << march5;
    QTest::newRow("German month name") << "März 05, 2025" << none;
    QTest::newRow("unknown abbreviation") << "Sept 05, 2025" << none;

    // The RFC 822 form: the written day counts, whatever zone and day name say.
    QTest::newRow("late in a western zone") << "Wed, 05 Mar 2025 23:30:00 -0500" << march5;
    QTest::newRow("day name not the date's") << "Fri, 05 Mar 2025 13:04:05 +0000" << march5;
    QTest::newRow("no day name") << "Xyz, 05 Mar 2025 13:04:05 +0000" << none;
    QTest::newRow("zone by name") << "Wed, 05 Mar 2025 13:04:05 GMT" << none;
    QTest::newRow("zone with a colon") << "Wed, 05 Mar 2025 13:04:05 +05:30" << none;
    QTest::newRow("zone hours past 23") << "Wed, 05 Mar 2025 13:04:05 +2400" << none;
    QTest::newRow("hour 24") << "Wed, 05 Mar 2025 24:00:00 +0000" << none;

    // The whole text, and a real day.
    QTest::newRow("in no form") << "2025-03-05T00:00:00Z" << none;
    QTest::newRow("trailing blank") << "2025-03-05 " << none;
    QTest::newRow("no such day") << "2025-02-30" << none;
    QTest::newRow("empty") << "" << none;
}

void DueDateTest::readsTheFirstFormThatFits()
{
    QFETCH(QString, text);
    QFETCH(OptionalDate, date);
    QCOMPARE(readDueDate(text), date);
}

void DueDateTest::countsWholeDaysFromLocalMidnight_data()
{
    QTest::addColumn<QDate>("due");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("days");

    const QDate today(2025, 6, 10);
    const QDateTime noon(today, QTime(12, 0));
    QTest::newRow("yesterday") << today.addDays(-1) << noon << qint64(-1);
    QTest::newRow("today") << today << noon << qint64(0);
    QTest::newRow("tomorrow") << today.addDays(1) << noon << qint64(0);
    QTest::newRow("five days ahead at noon") << today.addDays(5) << noon << qint64(4);
    QTest::newRow("five days ahead at midnight") << today.addDays(5) << today.startOfDay() << qint64(5);
}

void DueDateTest::countsWholeDaysFromLocalMidnight()
{
    QFETCH(QDate, due);
    QFETCH(QDateTime, now);
    QFETCH(qint64, days);
    QCOMPARE(remainingDays(due, now), days);
}

QTEST_GUILESS_MAIN(DueDateTest)
#include "tst_duedate.moc"
