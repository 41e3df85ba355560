#pragma once

#include <QString>
#include <QStringView>

// Text that came from a caller or a profile, made safe for one journal line:
// every character that is not printable (C0 and C1 controls, DEL, line and
// paragraph separators, bidirectional overrides and other format characters,
// unassigned code points, lone surrogates) is written as an escape, \xNN up
// to U+00FF and \u{XXXX} above, and a backslash as two, so that no caller
// can end a line, forge the start of another, move the terminal's cursor or
// turn the reading direction of what follows.
QString journalText(QStringView text);
