#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// The body of an "application/x-www-form-urlencoded; charset=utf-8" request:
// each key and value as UTF-8, escaped by the HTML form rules (space as "+",
// every byte outside A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex
// digits), written key=value and joined by "&" in the given order.
QByteArray encodeForm(const QList<std::pair<QString, QString>> &fields);
