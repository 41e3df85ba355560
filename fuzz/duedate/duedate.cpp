// The service's due date as the settings screen reads it (readDueDate) and
// the days left until it (remainingDays). The input is the text, UTF-8.

#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "screens/settings/duedate.h"

void FuzzTargets::dueDate(QByteArrayView input)
{
    const std::optional<QDate> due = readDueDate(QString::fromUtf8(input));
    if (!due)
        return;
    FUZZ_CHECK(due->isValid() && due->year() >= 1);
    // The day as written: its plain ISO form names the same day.
    FUZZ_CHECK(readDueDate(due->toString(u"yyyy-MM-dd")) == due);

    // Counted from that day's own start and from a day in 2026, whatever the
    // year written.
    FUZZ_CHECK(remainingDays(*due, due->startOfDay()) == 0);
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    const qint64 days = remainingDays(*due, now);
    FUZZ_CHECK(qAbs(days - now.date().daysTo(*due)) <= 1);
}
