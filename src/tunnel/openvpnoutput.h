#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// OpenVPN's output as the tunnel controller reads it: whole lines, each one
// message after OpenVPN's time stamp.
namespace OpenVpnOutput {

// The message of one output line: the line without the time stamp OpenVPN
// puts in front ("2026-12-16 14:02:00 ", at verbosity 4 followed by
// "us=276095 "), if it has one.
QStringView messageOf(QStringView line);

// Joins the chunks one stream delivers into lines (line feed and a carriage
// return before it taken off).
class LineJoiner
{
public:
    // The lines the chunk completes.
    QStringList take(const QString &chunk);
    // What is left after the last line feed, once the stream has ended.
    QString rest();

private:
    QString m_pending;
};

} // namespace OpenVpnOutput
