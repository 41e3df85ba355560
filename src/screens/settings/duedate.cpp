#include "duedate.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace {

// The purely numeric and month-name forms in Qt's letters. When reading, a
// Unicode numeric field takes one or two digits whatever its letter count,
// as Qt's "M" and "d" do (Qt's "MM" and "dd" insist on two). Qt reads month
// names in English (the C locale) whatever the system's language, ignoring
// case, and "MMMM" and "MMM" mean the full and the abbreviated name in both.
constexpr const char *qtDateForms[] = {
    "yyyy-M-d",     // yyyy-MM-dd
    "M/d/yyyy",     // MM/dd/yyyy
    "d-M-yyyy",     // dd-MM-yyyy
    "MMMM d, yyyy", // MMMM dd, yyyy
    "MMM d, yyyy",  // MMM dd, yyyy
    "d MMM yyyy",   // dd MMM yyyy
    "yyyy/M/d",     // yyyy/MM/dd
    "d/M/yyyy",     // dd/MM/yyyy
};

// Qt's "yyyy" also takes a leading minus sign, which the Unicode year field
// does not: a year before 1 is no reading.
std::optional<QDate> readDate(const QString &text, const QString &qtForm)
{
    const QDate date = QDate::fromString(text, qtForm);
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return date;
}

bool isEnglishDayAbbreviation(const QString &name)
{
    const QLocale english = QLocale::c();
    for (int day = 1; day <= 7; ++day)
        if (name.compare(english.dayName(day, QLocale::ShortFormat), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "E, dd MMM yyyy HH:mm:ss Z", the date of RFC 822 mail and HTTP headers.
// Qt has no letter for the RFC 822 zone ("t" also takes names and "+05:30"),
// and its "ddd" refuses a day name that does not fit the date, where the day
// name is only a courtesy beside the date that decides. So the day name and
// the zone (+hhmm or -hhmm) are read here and Qt reads date and time.
std::optional<QDate> readRfc822Date(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^([^,]*), (.*) ([^ ]*) [+-]([0-9]{2})([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch() || !isEnglishDayAbbreviation(match.captured(1)))
        return std::nullopt;
    if (match.captured(4).toInt() > 23 || match.captured(5).toInt() > 59)
        return std::nullopt;
    if (!QTime::fromString(match.captured(3), QStringLiteral("H:m:s")).isValid())
        return std::nullopt;
    return readDate(match.captured(2), QStringLiteral("d MMM yyyy"));
}

} // namespace

std::optional<QDate> readDueDate(const QString &text)
{
    for (const char *qtForm : qtDateForms)
        if (const std::optional<QDate> date = readDate(text, QLatin1String(qtForm)))
            return date;
    return readRfc822Date(text);
}

qint64 remainingDays(QDate due, const QDateTime &now)
{
    constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
    // startOfDay() is local midnight, or the day's first moment where a
    // daylight-saving change skips midnight. Division truncates toward zero.
    return now.msecsTo(due.startOfDay()) / msPerDay;
}
