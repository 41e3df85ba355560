#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The service's next due date as the backend writes it, and the days left until it.

// The calendar day that `text` names, read with the first of these forms
// (Unicode date patterns) that reads the whole text: "yyyy-MM-dd",
// "MM/dd/yyyy", "dd-MM-yyyy", "MMMM dd, yyyy", "MMM dd, yyyy", "dd MMM yyyy",
// "yyyy/MM/dd", "dd/MM/yyyy", "E, dd MMM yyyy HH:mm:ss Z". So "03/05/2025" is
// the 5th of March, and only a day above 12 reaches the day-first forms.
// Month and day names are English whatever the system's language; time and
// zone are checked but never move the day: the day as written counts.
// nullopt when no form reads the text.
std::optional<QDate> readDueDate(const QString &text);

// The whole days from `now` to the start of `due` (local midnight), truncated
// toward zero: 0 for today and for tomorrow, -1 for yesterday, 4 for five
// days ahead seen at noon.
qint64 remainingDays(QDate due, const QDateTime &now);
